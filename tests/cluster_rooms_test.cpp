// Room servers sharing one Redis: one room per name however the joins race,
// a random join and the lobby list across nodes, hidden names kept out of
// Redis, entries that expire with their node, and Redis going away and
// coming back while rooms keep relaying.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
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

void SendJoinRandom(RoomsTestClient& c) {
  Writer w;
  w.Array(1).Int(op::kJoinRandom);
  c.Send(w);
}

// An rpc from `from` (numbered: protocol 2 and 3) arrives at `to`.
void ExpectRelayed(RoomsTestClient& from, int64_t room, int64_t seq, RoomsTestClient& to) {
  Writer w;
  w.Array(6).Int(op::kRpc).Int(room).Int(seq).Int(1).Str("Ping").Array(0);
  from.Send(w);
  auto m = to.Expect(op::kRpcIn);
  ASSERT_TRUE(m) << "the call was not relayed";
  EXPECT_EQ(m->Str(3), "Ping");
}

// The next message that is not a room list (lobbies hear lists at any time).
std::optional<ServerMsg> Reply(RoomsTestClient& c) {
  for (;;) {
    auto m = c.Next(5s);
    if (!m || m->op != op::kRoomList) return m;
  }
}

// Everything in Redis whose key starts with prefix.
std::vector<std::string> Keys(RedisServer& r, const std::string& prefix) { return r.Command({"KEYS", prefix + "*"}); }

TEST(ClusterRooms, TwoNodesRacingForOneNameMakeOneRoomAndBothSitInIt) {
  // 32 joins by name from one address at once: its budget of looks at names has tests of its own.
  ClusterNodes nodes(2, nullptr, [](lf::rooms::ServerOptions& o) { o.guessBurst = 0; });
  constexpr int kNames = 16;
  std::vector<std::unique_ptr<RoomsTestClient>> a, b;
  for (int i = 0; i < kNames; ++i) {
    a.push_back(nodes.Client(0));
    b.push_back(nodes.Client(1));
  }
  // Every join sent before any answer is read: the two nodes race in Redis.
  for (int i = 0; i < kNames; ++i) {
    a[i]->JoinOrCreate("race-" + std::to_string(i), TwoPlayerRoom());
    b[i]->JoinOrCreate("race-" + std::to_string(i), TwoPlayerRoom());
  }
  for (int i = 0; i < kNames; ++i) {
    SCOPED_TRACE("name " + std::to_string(i));
    auto ma = Reply(*a[i]), mb = Reply(*b[i]);
    ASSERT_TRUE(ma && mb);
    // One created the room where it is; the other was sent there.
    ASSERT_TRUE((ma->op == op::kRoomJoined && mb->op == op::kMoveTo) ||
                (mb->op == op::kRoomJoined && ma->op == op::kMoveTo))
        << "ops " << ma->op << " and " << mb->op;
    auto& creator = ma->op == op::kRoomJoined ? a[i] : b[i];
    const ServerMsg& move = ma->op == op::kMoveTo ? *ma : *mb;
    const int creatorNode = ma->op == op::kRoomJoined ? 0 : 1;
    EXPECT_EQ(ClusterNodes::PortOf(move), nodes.Port(creatorNode));
    EXPECT_EQ(move.Str(1).size(), lf::rooms::kReservationChars);
    const int64_t room = (ma->op == op::kRoomJoined ? *ma : *mb).Int(0);
    std::optional<ServerMsg> joined;
    auto guest = nodes.Follow(move, &joined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->Int(0), room);  // the same room, by its node's number
    ASSERT_TRUE(creator->Expect(op::kPlayerEntered));
    ExpectRelayed(*guest, room, 1, *creator);
  }
  EXPECT_EQ(Keys(nodes.Redis(), "lf:room:").size(), static_cast<size_t>(kNames));
  const std::string m0 = nodes.Node(0).MetricsText(), m1 = nodes.Node(1).MetricsText();
  auto value = [](const std::string& text, const std::string& name) {
    const size_t at = text.find("\n" + name + " ");
    return at == std::string::npos ? -1L : std::stol(text.substr(at + name.size() + 2));
  };
  EXPECT_EQ(value(m0, "linefront_rooms_moves_total") + value(m1, "linefront_rooms_moves_total"), kNames);
  EXPECT_EQ(value(m0, "linefront_rooms_claims_total") + value(m1, "linefront_rooms_claims_total"), kNames);
  EXPECT_EQ(value(m0, "linefront_rooms_directory_joins_total") + value(m1, "linefront_rooms_directory_joins_total"),
            2 * kNames);
}

TEST(ClusterRooms, RandomJoinAndTheLobbyListCoverEveryNode) {
  ClusterNodes nodes(2);
  auto host = nodes.Client(0);
  host->JoinOrCreate("waiting-room", TwoPlayerRoom());
  ASSERT_TRUE(host->Expect(op::kRoomJoined));
  // A lobby on the other node comes to list it.
  auto watcher = nodes.Client(1);
  bool listed = false;
  for (int i = 0; i < 20 && !listed; ++i) {
    auto l = watcher->Expect(op::kRoomList, 5s);
    ASSERT_TRUE(l);
    const auto names = ListedNames(*l);
    listed = std::find(names.begin(), names.end(), "waiting-room") != names.end();
    if (listed) {
      EXPECT_EQ(l->Int(0), 1);  // the players in rooms, of every node
    }
  }
  EXPECT_TRUE(listed) << "node 1's lobby never listed node 0's room";

  auto seeker = nodes.Client(1);
  SendJoinRandom(*seeker);
  auto move = seeker->Expect(op::kMoveTo);
  ASSERT_TRUE(move);
  auto guest = nodes.Follow(*move);
  ASSERT_TRUE(host->Expect(op::kPlayerEntered));
  // The room is full now: nobody else is sent to it.
  auto late = nodes.Client(1);
  SendJoinRandom(*late);
  auto none = late->Expect(op::kJoinRandomFailed);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Int(0), code::kNoMatchFound);
}

TEST(ClusterRooms, HiddenRoomNamesNeverReachRedisInClearNorAnyList) {
  ClusterNodes nodes(2);
  const std::string password = "himitsu-no-aikotoba-42";
  auto open = nodes.Client(0);
  open->JoinOrCreate("open-room", TwoPlayerRoom());
  ASSERT_TRUE(open->Expect(op::kRoomJoined));
  auto a = nodes.Client(0);
  a->JoinOrCreate(password, TwoPlayerRoom(false));
  auto j = a->Expect(op::kRoomJoined);
  ASSERT_TRUE(j);
  auto b = nodes.Client(1);
  b->JoinOrCreate(password, TwoPlayerRoom(false));
  auto move = b->Expect(op::kMoveTo);
  ASSERT_TRUE(move) << "the same password on the other node did not find the room";
  auto guest = nodes.Follow(*move);
  ASSERT_TRUE(a->Expect(op::kPlayerEntered));
  ExpectRelayed(*guest, j->Int(0), 1, *a);

  const std::string all = nodes.Redis().Everything();
  EXPECT_FALSE(all.empty());
  EXPECT_EQ(all.find("himitsu"), std::string::npos) << all;
  EXPECT_EQ(all.find(move->Str(1)), std::string::npos) << "a reservation's secret is in Redis";
  // A lobby on either node lists the open room of node 0 and nothing else,
  // and counts only its player. The lists are the shared directory's as last
  // fetched (once a second): one fetched while the open room's maker was
  // still on its way in may count nobody yet, and a later one counts it.
  for (int n = 0; n < 2; ++n) {
    RoomsTestClient w(nodes.Port(n));
    w.Hello("v1.0.0", lf::rooms::kMoveProtocolVersion);
    bool sawOpen = false;
    const auto deadline = std::chrono::steady_clock::now() + 6s;
    while (!sawOpen && std::chrono::steady_clock::now() < deadline) {
      auto m = w.Next(2500ms);
      if (!m) break;
      if (m->op != op::kRoomList) continue;
      const auto names = ListedNames(*m);
      EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"open-room"}) << names.size();
      EXPECT_LE(m->Int(0), 1) << "the hidden room's players were counted";
      sawOpen = !names.empty() && m->Int(0) == 1;
    }
    EXPECT_TRUE(sawOpen) << "node " << n << " never listed the open room with its player";
  }
  EXPECT_EQ(nodes.Log(0).find("himitsu"), std::string::npos);
  EXPECT_EQ(nodes.Log(1).find("himitsu"), std::string::npos);
}

TEST(ClusterRooms, ANodesEntriesExpireOnTheirOwnAndGoWhenItStops) {
  ClusterNodes nodes(2);
  auto a = nodes.Client(0);
  a->JoinOrCreate("short-lived", TwoPlayerRoom());
  ASSERT_TRUE(a->Expect(op::kRoomJoined));
  auto nodeKeys = Keys(nodes.Redis(), "lf:node:");
  EXPECT_EQ(nodeKeys.size(), 2u);
  // Every entry of a node's dies within 10 s of its last heartbeat.
  for (const char* prefix : {"lf:node:", "lf:room:", "lf:resv:", "lf:players:"})
    for (const std::string& k : Keys(nodes.Redis(), prefix)) {
      auto ttl = nodes.Redis().Command({"PTTL", k});
      ASSERT_EQ(ttl.size(), 1u);
      const long ms = std::stol(ttl[0]);
      // -2: gone since it was listed (the seat's reservation, once the
      // directory thread has heard the seat is taken); -1: no expiry at all.
      if (ms == -2) continue;
      EXPECT_GT(ms, 0) << k << " never expires";
      EXPECT_LE(ms, 10000) << k;
    }
  // A node that stops takes its entries with it at once.
  nodes.StopNode(0);
  EXPECT_TRUE(Keys(nodes.Redis(), "lf:room:").empty());
  EXPECT_EQ(Keys(nodes.Redis(), "lf:node:").size(), 1u);
  auto b = nodes.Client(1);
  b->JoinOrCreate("short-lived", TwoPlayerRoom());
  EXPECT_TRUE(b->Expect(op::kRoomJoined)) << "the name of a stopped node's room is free again";
}

TEST(ClusterRooms, RedisDownKeepsRoomsRelayingRefusesMatchmakingAndComesBack) {
  ClusterNodes nodes(2);
  auto a = nodes.Client(0);
  a->JoinOrCreate("steady", TwoPlayerRoom());
  auto j = a->Expect(op::kRoomJoined);
  ASSERT_TRUE(j);
  auto b = nodes.Client(1);
  b->JoinOrCreate("steady", TwoPlayerRoom());
  auto move = b->Expect(op::kMoveTo);
  ASSERT_TRUE(move);
  auto guest = nodes.Follow(*move);
  ASSERT_TRUE(a->Expect(op::kPlayerEntered));

  nodes.Redis().Stop();
  ExpectRelayed(*a, j->Int(0), 1, *guest);
  ExpectRelayed(*guest, j->Int(0), 1, *a);
  auto c = nodes.Client(1);
  SendJoinRandom(*c);
  auto down = c->Expect(op::kJoinRandomFailed, 5s);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->Int(0), code::kDirectoryDown);
  c->JoinOrCreate("fresh", TwoPlayerRoom());
  auto down2 = c->Expect(op::kCreateFailed, 5s);
  ASSERT_TRUE(down2);
  EXPECT_EQ(down2->Int(0), code::kDirectoryDown);
  ExpectRelayed(*a, j->Int(0), 2, *guest);

  // Back, empty: node 0 puts its room back by itself (its heartbeat), and the
  // name then finds that room, full, instead of making a second one.
  ASSERT_TRUE(nodes.Redis().Start());
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (Keys(nodes.Redis(), "lf:room:").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(Keys(nodes.Redis(), "lf:room:").size(), 1u);
  c->JoinOrCreate("steady", TwoPlayerRoom());
  std::optional<ServerMsg> answer;
  while (std::chrono::steady_clock::now() < deadline) {
    answer = c->Next(5s);
    ASSERT_TRUE(answer);
    if (answer->op == op::kRoomList) continue;
    if (answer->op == op::kCreateFailed && answer->Int(0) == code::kDirectoryDown) {
      c->JoinOrCreate("steady", TwoPlayerRoom());  // node 1 has not tried Redis again yet
      continue;
    }
    break;
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->op, op::kJoinFailed);
  EXPECT_EQ(answer->Int(0), code::kRoomFull);
  // And matchmaking works again.
  auto d = nodes.Client(0);
  d->JoinOrCreate("fresh", TwoPlayerRoom());
  EXPECT_TRUE(d->Expect(op::kRoomJoined));
  ExpectRelayed(*guest, j->Int(0), 2, *a);
}

// The directory lost while every node is connected (flushed; a Redis
// restarted empty is the same to the node that asks first): a name asked on
// node 1 at once, before node 0 has put its room back at its next heartbeat,
// waits for that instead of making a second room for the name.
TEST(ClusterRooms, ALostDirectorySettlesBeforeANameMakesASecondRoom) {
  ClusterNodes nodes(2);
  auto a = nodes.Client(0);
  a->JoinOrCreate("friends", TwoPlayerRoom(false));
  ASSERT_TRUE(a->Expect(op::kRoomJoined));
  ASSERT_EQ(nodes.Redis().Command({"FLUSHALL"}).size(), 1u);

  auto b = nodes.Client(1);
  const auto asked = std::chrono::steady_clock::now();
  b->JoinOrCreate("friends", TwoPlayerRoom(false));
  auto move = b->Expect(op::kMoveTo, 10s);
  ASSERT_TRUE(move) << "the name made a room of its own on node 1";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 6s);
  auto guest = nodes.Follow(*move);
  ASSERT_TRUE(guest);
  EXPECT_TRUE(a->Expect(op::kPlayerEntered));
  EXPECT_EQ(Keys(nodes.Redis(), "lf:room:").size(), 1u);
}

}  // namespace
}  // namespace lf::test
