// Random matchmaking across nodes: copies that search at the same moment on
// different nodes are paired by the shared directory, never left alone in
// rooms of their own until their room checks. Each client here does what the
// game does: a random join, and on "no match" a join-or-create of a visible
// room of its own name; a move is followed to the room's node.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ClusterNodes.h"

namespace lf::test {
namespace {

namespace op = lf::rooms::op;
namespace code = lf::rooms::code;
using lf::rooms::Writer;
using Clock = std::chrono::steady_clock;

void SendJoinRandom(RoomsTestClient& c) {
  Writer w;
  w.Array(1).Int(op::kJoinRandom);
  c.Send(w);
}

// One searching copy, as the game's matchmaking runs it.
struct Searcher {
  std::string name;
  std::unique_ptr<RoomsTestClient> link;
  bool creating = false; // asked for a room of its own (after "no match")
  bool created = false;  // made it
  bool paired = false;   // in a room of two
  std::string trouble;
};

// Reads what has arrived for `s` and takes the game's next step.
void Step(ClusterNodes& nodes, Searcher& s) {
  while (!s.paired && s.trouble.empty()) {
    auto m = s.link->Next(std::chrono::milliseconds(2));
    if (!m) return;
    switch (m->op) {
      case op::kRoomList:
        break;
      case op::kJoinRandomFailed:
        if (m->Int(0) != code::kNoMatchFound) {
          s.trouble = "random join refused with " + std::to_string(m->Int(0));
          return;
        }
        s.link->JoinOrCreate(s.name, TwoPlayerRoom());
        s.creating = true;
        break;
      case op::kMoveTo: {
        std::optional<ServerMsg> joined;
        s.link = nodes.Follow(*m, &joined);
        if (!joined) s.trouble = "the move was not followed into a room";
        else s.paired = true;  // a random join is sent only to a room someone waits in
        break;
      }
      case op::kRoomJoined:
        // Its own room just made, or the random join's room on this node.
        if (s.creating) s.created = true;
        else s.paired = true;
        break;
      case op::kPlayerEntered:
        s.paired = true;
        break;
      default:
        s.trouble = "op " + std::to_string(m->op);
        return;
    }
  }
}

TEST(ClusterPairing, CopiesSearchingAtTheSameMomentOnTwoNodesAreAllPaired) {
  ClusterNodes nodes(2);
  constexpr int kPairs = 12;
  std::vector<Searcher> all;
  for (int i = 0; i < 2 * kPairs; ++i) {
    Searcher s;
    s.name = "random_room-" + std::to_string(i);
    // An address each: the per-address limits are not what is tested here.
    s.link = nodes.Client(i % 2, lf::rooms::kMoveProtocolVersion, "127.0.2." + std::to_string(i + 1));
    all.push_back(std::move(s));
  }
  // Every search sent before any answer is read: the nodes race in Redis.
  for (auto& s : all) SendJoinRandom(*s.link);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto done = [&] {
    for (auto& s : all)
      if (!s.paired && s.trouble.empty()) return false;
    return true;
  };
  while (!done() && Clock::now() < deadline)
    for (auto& s : all) Step(nodes, s);
  int rooms = 0;
  for (auto& s : all) {
    EXPECT_TRUE(s.trouble.empty()) << s.name << ": " << s.trouble;
    EXPECT_TRUE(s.paired) << s.name << " was left alone" << (s.created ? " in its own room" : "");
    if (s.created) ++rooms;
  }
  EXPECT_EQ(rooms, kPairs) << "rooms made for " << kPairs << " pairs";
}

TEST(ClusterPairing, ASearchWaitingForAnotherIsNeverSentToARoomOfOnlyAHeldSeat) {
  ClusterNodes nodes(2);
  // The first search is told none and makes its room; its connection then
  // drops, so that the room holds its seat alone.
  auto first = nodes.Client(0, lf::rooms::kMoveProtocolVersion, "127.0.3.1");
  SendJoinRandom(*first);
  auto none = first->Expect(op::kJoinRandomFailed);
  ASSERT_TRUE(none);
  first->JoinOrCreate("random_room-held", TwoPlayerRoom());
  ASSERT_TRUE(first->Expect(op::kRoomJoined));
  first.reset();
  // Its node hears the drop and tells Redis the room is no longer joinable on
  // threads of its own: the second search comes once the directory says so.
  auto openRooms = [&] {
    size_t n = 0;
    for (const std::string& key : nodes.Redis().Command({"KEYS", "lf:open:*"}))
      n += nodes.Redis().Command({"ZRANGE", key, "0", "-1"}).size();
    return n;
  };
  const auto heldBy = Clock::now() + std::chrono::seconds(10);
  while (openRooms() > 0 && Clock::now() < heldBy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(openRooms(), 0u) << "the dropped maker's room still looks joinable in the directory";
  // A second search, a moment later on the other node, waits for the first's
  // room, and is told none in the end: a held seat is nobody to play.
  auto second = nodes.Client(1, lf::rooms::kMoveProtocolVersion, "127.0.3.2");
  SendJoinRandom(*second);
  auto answer = second->Expect(op::kJoinRandomFailed, std::chrono::seconds(10));
  ASSERT_TRUE(answer) << "the second search was sent somewhere (skipped ops: " << second->Skipped().size() << ")";
  EXPECT_EQ(answer->Int(0), code::kNoMatchFound);
  // It makes its room, and the next search joins it, not the held one.
  second->JoinOrCreate("random_room-second", TwoPlayerRoom());
  auto joined = second->Expect(op::kRoomJoined);
  ASSERT_TRUE(joined);
  auto third = nodes.Client(0, lf::rooms::kMoveProtocolVersion, "127.0.3.3");
  SendJoinRandom(*third);
  auto move = third->Expect(op::kMoveTo, std::chrono::seconds(10));
  ASSERT_TRUE(move);
  EXPECT_EQ(ClusterNodes::PortOf(*move), nodes.Port(1));
  auto guest = nodes.Follow(*move);
  EXPECT_TRUE(second->Expect(op::kPlayerEntered));
}

TEST(ClusterPairing, SearchesThatNeverMakeTheirRoomsKeepAnHonestSearchWaitingOnlyABoundedTime) {
  ClusterNodes nodes(2);
  // Hostile searchers on both nodes: told none, they search again (within
  // the message rate, so that they stay) and never make a room, so that the
  // directory keeps searches nobody's room will come of.
  std::vector<std::unique_ptr<RoomsTestClient>> hostile;
  std::vector<Clock::time_point> again;
  int nones = 0;
  for (int i = 0; i < 8; ++i) {
    hostile.push_back(nodes.Client(i % 2, lf::rooms::kMoveProtocolVersion, "127.0.4." + std::to_string(i + 1)));
    again.push_back(Clock::time_point::max());
    SendJoinRandom(*hostile.back());
  }
  auto keepSearching = [&] {
    const auto now = Clock::now();
    for (size_t i = 0; i < hostile.size(); ++i) {
      while (auto m = hostile[i]->Next(std::chrono::milliseconds(5))) {
        if (m->op == op::kJoinRandomFailed) {
          ++nones;
          again[i] = now + std::chrono::milliseconds(20);
        }
      }
      if (now >= again[i]) {
        again[i] = Clock::time_point::max();
        SendJoinRandom(*hostile[i]);
      }
    }
  };
  const auto warm = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < warm) keepSearching();
  // An honest search waits for their rooms a bounded time, then is told none
  // and makes its own. (A hostile search may still take an open room's seat,
  // as any random join may: that is not what is tested here.)
  Searcher a{"random_room-a", nodes.Client(0, lf::rooms::kMoveProtocolVersion, "127.0.4.100")};
  SendJoinRandom(*a.link);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!a.created && !a.paired && a.trouble.empty() && Clock::now() < deadline) {
    keepSearching();
    Step(nodes, a);
  }
  EXPECT_TRUE(a.trouble.empty()) << a.trouble;
  EXPECT_TRUE(a.created || a.paired) << "an honest search was kept waiting by searches that make no room";
  EXPECT_GE(nones, static_cast<int>(hostile.size())) << "the hostile searches were not kept going";
  for (auto& h : hostile) EXPECT_TRUE(h->Connected()) << "a hostile searcher was closed: the test lost its hostility";
}

}  // namespace
}  // namespace lf::test
