// A hostile room server flooding the game's client: tens of thousands of
// messages that would each grow what the client keeps (players, players away,
// room lists) or each cost a log line and a report. The client keeps at most
// what the room can hold, reports only what is real, and logs a burst once.
// The work is counted (players kept, reports, log lines), never timed: the
// time of a flood is in bench/figures.md. Also the seat's node a server of
// several names after room-joined: a drop comes back there, and one that
// cannot be followed or that nobody asked for changes nothing.
// LF_FLOOD_LOG=1 shows the client's log.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_screen/MainManager.h"
#include "net/NetworkManager.h"
#include "platform/Log.h"
#include "platform/RoomService.h"
#include "platform/net/NetRoomService.h"
#include "server/Protocol.h"
#include "tests/fuzz/support/FakeRoomsServer.h"
#include "tests/support/TwoCopies.h"

namespace lf {
namespace {

using namespace std::chrono_literals;
namespace ops = rooms::op;
constexpr int kFlood = 60000;
const std::string kToken(48, 'a');

struct Counts : RoomListener {
  int lobby = 0, joined = 0, entered = 0, left = 0, failed = 0, lists = 0, disconnected = 0;
  size_t lastListSize = 0;
  void OnJoinedLobby() override { ++lobby; }
  void OnJoinedRoom() override { ++joined; }
  void OnPlayerEntered(const PlayerInfo&) override { ++entered; }
  void OnPlayerLeft(const PlayerInfo&) override { ++left; }
  void OnJoinRandomFailed(int, const std::string&) override { ++failed; }
  void OnCreateRoomFailed(int, const std::string&) override { ++failed; }
  void OnJoinRoomFailed(JoinFailure, const std::string&) override { ++failed; }
  void OnRoomListUpdate(const std::vector<RoomInfo>& l) override {
    ++lists;
    lastListSize = l.size();
  }
  void OnDisconnected(const std::string&) override { ++disconnected; }
};

// What a version 3 server sends, numbered where the seat's messages are.
struct Script {
  uint64_t seq = 0;
  std::string Lobby() {
    rooms::Writer w;
    w.Array(1).Int(ops::kLobbyJoined);
    return w.Take();
  }
  std::string RoomJoined(int self, int max) {
    rooms::Writer w;
    w.Array(12).Int(ops::kRoomJoined).Int(7).Str("r").Int(self).Int(self).Array(1).Int(self);
    w.Bool(true).Bool(true).Int(max).Int(1).Str(kToken).Int(30000);
    return w.Take();
  }
  std::string Entered(int actor) {
    rooms::Writer w;
    w.Array(3).Int(ops::kPlayerEntered).Int(static_cast<int64_t>(++seq)).Int(actor);
    return w.Take();
  }
  std::string Left(int actor, int master) {
    rooms::Writer w;
    w.Array(4).Int(ops::kPlayerLeft).Int(static_cast<int64_t>(++seq)).Int(actor).Int(master);
    return w.Take();
  }
  std::string Away(int actor) {
    rooms::Writer w;
    w.Array(4).Int(ops::kPlayerAway).Int(static_cast<int64_t>(++seq)).Int(actor).Int(30000);
    return w.Take();
  }
  std::string List(int rooms) {
    rooms::Writer w;
    w.Array(3).Int(ops::kRoomList).Int(rooms).Array(static_cast<uint32_t>(rooms));
    for (int i = 0; i < rooms; ++i) w.Array(4).Str("room" + std::to_string(i)).Bool(true).Int(1).Int(2);
    return w.Take();
  }
  std::string Failed(int opcode) {
    rooms::Writer w;
    w.Array(3).Int(opcode).Int(rooms::code::kNoMatchFound).Str("no match found");
    return w.Take();
  }
  // The end of a flood: once the client has this, it has read all before it.
  // In the lobby: the answer to a join (see Flood::Send).
  std::string Marker(bool inRoom) {
    if (!inRoom) return Failed(ops::kJoinRandomFailed);
    rooms::Writer w;
    w.Array(5).Int(ops::kEventIn).Int(static_cast<int64_t>(++seq)).Int(2).Int(99).Str("end");
    return w.Take();
  }
};

// The client against a server that says what the test writes.
class Flood : public ::testing::Test {
 protected:
  void SetUp() override {
    NetOptions o;
    o.server = "ws://127.0.0.1:" + std::to_string(server_.Port());
    o.hostWhenRefused = false;
    rooms_ = MakeNetRoomService(o, log_);
    rooms_->AddListener(&counts_);
    rooms_->AddEventHandler([this](uint8_t code, const Value&, int) { markers_ += code == 99; });
    ASSERT_TRUE(rooms_->Connect("v1.0.0"));
    ASSERT_TRUE(Until([&] { return !server_.Received().empty(); })) << "no hello";
  }
  void TearDown() override { rooms_->RemoveListener(&counts_); }

  bool Until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      server_.Poll();
      rooms_->Poll();
      ++polls_;
      if (pred()) return true;
    }
    return pred();
  }
  void InLobby() {
    server_.Send(s_.Lobby());
    ASSERT_TRUE(Until([&] { return counts_.lobby == 1; }));
  }
  // A room of `max` players with this copy alone in it, as actor 1.
  void InRoom(int max) {
    InLobby();
    rooms_->JoinOrCreateRoom("r", RoomOptions{});
    const size_t sent = server_.Received().size();
    ASSERT_TRUE(Until([&] { return server_.Received().size() > sent; })) << "no join";
    server_.Send(s_.RoomJoined(1, max));
    ASSERT_TRUE(Until([&] { return counts_.joined == 1; }));
  }
  // `n` messages made by `one` (given 0 … n-1), in batches of `perFrame`, then
  // the marker; returns when the client has read them all.
  void Send(int n, int perFrame, const std::function<std::string(int)>& one) {
    const bool inRoom = rooms_->InRoom();
    if (!inRoom) {
      rooms_->JoinRandomRoom();
      const size_t sent = server_.Received().size();
      ASSERT_TRUE(Until([&] { return server_.Received().size() > sent; })) << "no join";
    }
    std::string batch;
    for (int i = 0; i < n; ++i) {
      batch += one(i);
      if ((i + 1) % perFrame == 0) server_.Send(std::move(batch)), batch.clear();
    }
    batch += s_.Marker(inRoom);
    server_.Send(std::move(batch));
    const int before = markers_ + counts_.failed;
    polls_ = 0;
    ASSERT_TRUE(Until([&] { return markers_ + counts_.failed > before; })) << "the client never read the whole flood";
  }
  int Lines(const std::string& text) const { return log_.Count(text); }

  Log log_{"flood", std::getenv("LF_FLOOD_LOG") != nullptr};
  FakeRoomsServer server_;
  std::unique_ptr<RoomService> rooms_;
  Counts counts_;
  Script s_;
  int markers_ = 0;
  int polls_ = 0;
};

// One frame of the whole flood (600 KB, under the client's message limit), and
// the same in frames of 100: either way a burst is a line, not a line each.
TEST_F(Flood, PlayersBeyondTheRoomsCapacityAreIgnoredWithALineABurst) {
  InRoom(2);
  Send(kFlood, kFlood, [&](int i) { return s_.Entered(2 + i); });
  ASSERT_EQ(rooms_->PlayerList().size(), 2u);
  EXPECT_EQ(rooms_->PlayerList()[1].actorNumber, 2);
  EXPECT_EQ(rooms_->CurrentRoom()->playerCount, 2);
  EXPECT_EQ(counts_.entered, 1);
  EXPECT_EQ(Lines("that is full; ignored"), 1);
  EXPECT_TRUE(log_.Contains("announced actor 3 in a room of 2 that is full; ignored (and 59998 more like it)"));
  EXPECT_LT(log_.Lines().size(), 20u);

  // The real opponent still leaves, and a new one takes the free seat.
  const size_t before = log_.Lines().size();
  Send(kFlood, 100, [&](int i) { return i == 0 ? s_.Left(2, 1) : s_.Entered(kFlood + i); });
  EXPECT_EQ(counts_.left, 1);
  EXPECT_EQ(counts_.entered, 2);
  ASSERT_EQ(rooms_->PlayerList().size(), 2u);
  EXPECT_EQ(rooms_->PlayerList()[1].actorNumber, kFlood + 1);
  // A line for each poll that read some of it, at most.
  EXPECT_LE(static_cast<int>(log_.Lines().size() - before), polls_);
  EXPECT_LT(log_.Lines().size() - before, 600u);
}

// A room with no player limit of its own still holds no more than any room can.
TEST_F(Flood, ARoomWithNoLimitHoldsAtMostTheMostAnyRoomTakes) {
  InRoom(0);
  Send(kFlood, kFlood, [&](int i) { return s_.Entered(2 + i); });
  EXPECT_EQ(rooms_->PlayerList().size(), static_cast<size_t>(rooms::limit::kMaxPlayers));
  EXPECT_EQ(counts_.entered, rooms::limit::kMaxPlayers - 1);
  EXPECT_EQ(Lines("that is full; ignored"), 1);
}

// Every other kind of message that would grow the client's state or cost a
// report each: left or away of actors who are not in the room, lobbies and
// answers nobody asked for.
TEST_F(Flood, MessagesAboutNobodyInTheRoomAreIgnoredWithALineABurst) {
  InRoom(2);
  Send(1, 1, [&](int) { return s_.Entered(2); });
  ASSERT_EQ(counts_.entered, 1);
  // Each flood in one frame under the client's 1 MiB: a room-joined is 70 bytes, a failure 22.
  struct Case {
    const char* what;
    int n;
    std::function<std::string(int)> one;
    const char* line;
  } cases[] = {
      {"player-left", kFlood, [&](int i) { return s_.Left(3 + i, 1); }, "who is not in the room; ignored"},
      {"away", kFlood, [&](int i) { return s_.Away(3 + i); }, "player away of actor 3, who is not in the room"},
      {"away of itself", kFlood, [&](int) { return s_.Away(1); }, "player away of actor 1, who is not in the room"},
      {"lobby", kFlood, [&](int) { return s_.Lobby(); }, "a lobby-joined while in a room; ignored"},
      {"room-joined", 10000, [&](int) { return s_.RoomJoined(1, 2); }, "a room-joined that no join of ours asked for"},
      {"join failure", 30000, [&](int) { return s_.Failed(ops::kJoinRandomFailed); }, "that no join of ours asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.ClearLines();
    Send(c.n, c.n, c.one);
    EXPECT_EQ(Lines(c.line), 1);
    EXPECT_LT(log_.Lines().size(), 10u);
  }
  EXPECT_EQ(counts_.left, 0);
  EXPECT_EQ(counts_.lobby, 1);
  EXPECT_EQ(counts_.joined, 1);
  EXPECT_EQ(counts_.failed, 0);
  EXPECT_FALSE(rooms_->Reconnecting().opponent);
  EXPECT_TRUE(rooms_->InRoom());
  EXPECT_FALSE(rooms_->InLobby());
  ASSERT_EQ(rooms_->PlayerList().size(), 2u);
  // What is real still counts: the opponent's drop and its leave.
  Send(1, 1, [&](int) { return s_.Away(2); });
  EXPECT_TRUE(rooms_->Reconnecting().opponent);
  Send(1, 1, [&](int) { return s_.Left(2, 1); });
  EXPECT_EQ(counts_.left, 1);
  EXPECT_FALSE(rooms_->Reconnecting().opponent);
}

// In the lobby: lists longer than any server sends are cut to what it does
// send, lists that come together are reported once, and a second lobby-joined
// is nothing new.
TEST_F(Flood, TheLobbyKeepsOneListOfAtMostWhatAServerListsAndReportsItOnce) {
  InLobby();
  Send(1, 1, [&](int) { return s_.List(kFlood); });
  EXPECT_EQ(rooms_->RoomList().size(), rooms::limit::kListedRooms);
  EXPECT_EQ(counts_.lastListSize, rooms::limit::kListedRooms);
  EXPECT_EQ(Lines("a room list of 60000 rooms; the first 100 are kept"), 1);
  const int lists = counts_.lists;
  Send(2000, 2000, [&](int i) { return i % 2 ? s_.Lobby() : s_.List(1 + i % 7); });
  EXPECT_EQ(counts_.lists, lists + 1);
  EXPECT_EQ(counts_.lastListSize, static_cast<size_t>(1 + 1998 % 7));  // the last one sent
  EXPECT_EQ(counts_.lobby, 1);
  EXPECT_EQ(Lines("a lobby-joined while in the lobby already; ignored (and 999 more like it)"), 1);
}

// With several nodes the server names the seat's own node after room-joined:
// a dropped connection comes back there, not where it first came in.
TEST_F(Flood, ADroppedSeatComesBackAtTheNodeTheServerNamed) {
  InRoom(2);
  FakeRoomsServer node;
  rooms::Writer w;
  w.Array(2).Int(ops::kSeatNode).Str("ws://127.0.0.1:" + std::to_string(node.Port()) + "/node/n2");
  server_.Send(w.Bytes());
  ASSERT_TRUE(Until([&] { return log_.Contains("the seat is held on ws://127.0.0.1:"); }));
  server_.Drop();
  ASSERT_TRUE(Until([&] {
    node.Poll();
    return !node.Received().empty();
  })) << "no resume at the seat's node";
  // Hello, then resume [10, roomId, token, lastSeq] with the seat's token, in one message.
  rooms::Reader r(node.Received()[0].data(), node.Received()[0].size());
  uint32_t n = 0;
  int64_t op = 0, room = 0;
  std::string_view token;
  ASSERT_TRUE(r.Skip() && r.ArrayHeader(n) && r.Int(op) && r.Int(room) && r.Str(token));
  EXPECT_EQ(op, rooms::op::kResume);
  EXPECT_EQ(room, 7);
  EXPECT_EQ(token, kToken);
}

// A seat's node that cannot be followed, or that no room-joined came with, changes nothing.
TEST_F(Flood, ASeatNodeNobodyAskedForOrThatCannotBeFollowedIsIgnored) {
  InLobby();
  auto seatNode = [](const std::string& url) {
    rooms::Writer w;
    w.Array(2).Int(ops::kSeatNode).Str(url);
    return w.Take();
  };
  server_.Send(seatNode("ws://127.0.0.1:9/node/n1"));
  rooms_->JoinOrCreateRoom("r", RoomOptions{});
  server_.Send(s_.RoomJoined(1, 2));
  server_.Send(seatNode("http://127.0.0.1:9/node/n1"));
  ASSERT_TRUE(Until([&] { return counts_.joined == 1 && log_.Contains("cannot be followed"); }));
  Send(20000, 20000, [&](int) { return seatNode("ws://127.0.0.1:9/node/n3"); });  // 28 bytes each
  EXPECT_TRUE(rooms_->InRoom());
  EXPECT_FALSE(log_.Contains("the seat is held on"));
  EXPECT_EQ(Lines("named http://127.0.0.1:9/node/n1 as the seat's node, which cannot be followed"), 1);
  // The one in the lobby is of no room (quietly dropped); those after the first, one line.
  EXPECT_EQ(Lines("a seat's node that no room-joined of ours came with; ignored (and 19999 more like it)"), 1);
  EXPECT_LT(log_.Lines().size(), 10u);
}

// The game on top: one player entered is one pair of the game's lines and the
// match found, whatever else the server claims. The server runs on its own
// thread, as the copy connects while it is being made.
TEST(FloodGame, TheGameSeesOnePlayerEnterAndPairsUp) {
  auto server = std::make_unique<FakeRoomsServer>();
  std::atomic<size_t> received{0};
  std::atomic<bool> stop{false};
  std::thread serving([&] {
    Script s;
    size_t seen = 0;
    // Answers each message of the game's as a server that has no other room would.
    while (!stop) {
      server->Poll();
      for (; seen < server->Received().size(); ++seen) {
        const std::string& m = server->Received()[seen];
        rooms::Reader r(m.data(), m.size());
        uint32_t n = 0;
        int64_t op = 0;
        if (!r.ArrayHeader(n) || !r.Int(op)) continue;
        if (op == ops::kHello) server->Send(s.Lobby());
        if (op == ops::kJoinRandom) server->Send(s.Failed(ops::kJoinRandomFailed));
        if (op == ops::kJoinOrCreate) {
          server->Send(s.RoomJoined(1, NetworkManager::kMaxPlayers));
          std::string flood;
          for (int i = 0; i < kFlood; ++i) flood += s.Entered(2 + i);
          server->Send(std::move(flood));
        }
      }
      received = seen;
      std::this_thread::yield();
    }
  });
  TwoCopiesOptions o;
  o.startB = false;
  o.server = "ws://127.0.0.1:" + std::to_string(server->Port());
  {
    TwoCopies tc(o);
    App& a = tc.A();
    // Hello, join-random, join-or-create, then the creator closes and hides its full room.
    EXPECT_TRUE(tc.StepUntilFor(
        [&] { return MainOf(a) && MainOf(a)->_network_mgr->State() != 0 && received >= 5; }, 60));
    EXPECT_EQ(a.log().Count("プレイヤーが入室しました。"), 1);
    EXPECT_EQ(a.log().Count("players in the room: 2"), 1);
    EXPECT_EQ(a.log().Count("that is full; ignored"), 1);
    EXPECT_EQ(a.rooms().PlayerList().size(), 2u);
    EXPECT_TRUE(a.rooms().IsMasterClient());
    EXPECT_FALSE(a.rooms().CurrentRoom()->isOpen);
    EXPECT_LT(a.log().Lines().size(), 200u);
  }
  stop = true;
  serving.join();
}

}  // namespace
}  // namespace lf
