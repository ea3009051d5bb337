// The room server seen through the wire protocol: lobby and matchmaking,
// versions kept apart, master and actor numbers, relay addressing and order,
// hidden rooms, empty-room time to live, shutdown.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "server/RoomServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RoomsTestClient.h"

namespace lf::test {
namespace {

namespace op = lf::rooms::op;
namespace code = lf::rooms::code;
const char* kVersion = "v1.0.0";

class ServerRooms : public ::testing::Test {
 protected:
  // Every client here comes from 127.0.0.1 and joins many rooms by name: the
  // address's budget of looks at hidden names has tests of its own.
  static lf::rooms::ServerOptions Unthrottled() {
    lf::rooms::ServerOptions o;
    o.guessBurst = 0;
    return o;
  }
  void Start(lf::rooms::ServerOptions o = Unthrottled()) {
    o.listen = "127.0.0.1:0";
    o.referee = false;  // these relay calls no match would make; the referee has tests of its own
    o.logger = std::make_shared<spdlog::logger>("rooms-test", log_);
    o.logger->set_level(spdlog::level::debug);
    server_ = std::make_unique<lf::rooms::RoomServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(err)) << err;
  }
  void SetUp() override { Start(); }

  // A client that has said hello and read its lobby reports.
  std::unique_ptr<RoomsTestClient> Client(const std::string& version = kVersion) {
    auto c = std::make_unique<RoomsTestClient>(server_->Port());
    EXPECT_TRUE(c->Connected());
    c->Hello(version);
    EXPECT_TRUE(c->Expect(op::kLobbyJoined));
    EXPECT_TRUE(c->Expect(op::kRoomList));
    return c;
  }
  // Join-or-create and its ROOM_JOINED; returns the room id.
  int64_t Enter(RoomsTestClient& c, const std::string& name, lf::rooms::WireRoomOptions o = TwoPlayerRoom()) {
    c.JoinOrCreate(name, o);
    auto m = c.Expect(op::kRoomJoined);
    EXPECT_TRUE(m) << "no room-joined for " << name;
    return m ? m->Int(0) : -1;
  }
  // Read only once the server has stopped (its threads write the stream).
  std::string Logs() { return log_->Text(); }

  std::shared_ptr<LogCapture> log_ = std::make_shared<LogCapture>();
  std::unique_ptr<lf::rooms::RoomServer> server_;
};

TEST_F(ServerRooms, RandomMatchmakingPairsTwoClientsWithServerActorNumbers) {
  auto a = Client(), b = Client();
  lf::rooms::Writer w;
  w.Array(1).Int(op::kJoinRandom);
  a->Send(w);
  auto failed = a->Expect(op::kJoinRandomFailed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Int(0), code::kNoMatchFound);

  const int64_t room = Enter(*a, "random_room42");
  w.Array(1).Int(op::kJoinRandom);
  b->Send(w);
  auto joined = b->Expect(op::kRoomJoined);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Int(0), room);
  EXPECT_EQ(joined->Str(1), "random_room42");
  EXPECT_EQ(joined->Int(2), 2);  // self
  EXPECT_EQ(joined->Int(3), 1);  // master: the creator
  auto entered = a->Expect(op::kPlayerEntered);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->Int(0), 2);
}

TEST_F(ServerRooms, DifferentGameVersionsNeverMeet) {
  auto a = Client("v1.0.0"), b = Client("v1.0.1");
  Enter(*a, "random_room1");
  lf::rooms::Writer w;
  w.Array(1).Int(op::kJoinRandom);
  b->Send(w);
  EXPECT_TRUE(b->Expect(op::kJoinRandomFailed));
  // The same name under another version is another room, with its own master.
  b->JoinOrCreate("random_room1", TwoPlayerRoom());
  auto joined = b->Expect(op::kRoomJoined);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Int(2), 1);
  EXPECT_EQ(joined->Int(3), 1);
  EXPECT_TRUE(a->Quiet());
  EXPECT_EQ(server_->Stats().rooms, 2u);
}

TEST_F(ServerRooms, RemoteCallsGoToTheOthersInOrderWithTheServersSenderNumber) {
  auto a = Client(), b = Client();
  const int64_t room = Enter(*a, "r");
  Enter(*b, "r");
  a->Expect(op::kPlayerEntered);
  std::string grid(256, '\0');
  grid[7] = 2;
  for (int i = 0; i < 50; ++i) {
    lf::rooms::Writer args;
    args.Ext(67, grid).Int(i);
    a->Rpc(room, 1, "UpdateBlock", args.Take(), 2);
  }
  for (int i = 0; i < 50; ++i) {
    auto m = b->Expect(op::kRpcIn);
    ASSERT_TRUE(m) << "call " << i;
    EXPECT_EQ(m->Int(0), 1);  // a's actor number, set by the server
    EXPECT_EQ(m->Int(1), 1);
    EXPECT_EQ(m->Str(2), "UpdateBlock");
    const std::string packed = m->PackedAt(3);
    lf::rooms::Reader r(packed.data(), packed.size());
    uint32_t n = 0;
    int8_t type = 0;
    std::string_view payload;
    int64_t seq = -1;
    ASSERT_TRUE(r.ArrayHeader(n) && n == 2 && r.Ext(type, payload) && r.Int(seq));
    EXPECT_EQ(type, 67);
    EXPECT_EQ(payload, grid);  // passed through byte for byte
    EXPECT_EQ(seq, i);
  }
  EXPECT_TRUE(a->Quiet());  // nothing comes back to the sender
}

TEST_F(ServerRooms, EventsGoToTheOthersOnly) {
  auto a = Client(), b = Client(), c = Client();
  const int64_t room = Enter(*a, "three", [] { auto o = TwoPlayerRoom(); o.maxPlayers = 3; return o; }());
  Enter(*b, "three");
  Enter(*c, "three");
  lf::rooms::Writer w;
  w.Array(4).Int(op::kEvent).Int(room).Int(1).Str("player:1500:0");
  b->Send(w);
  for (RoomsTestClient* other : {a.get(), c.get()}) {
    auto m = other->Expect(op::kEventIn);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Int(0), 2);
    EXPECT_EQ(m->Int(1), 1);
    EXPECT_EQ(m->Str(2), "player:1500:0");
  }
  EXPECT_FALSE(b->Expect(op::kEventIn, 200ms));
}

TEST_F(ServerRooms, HiddenRoomsAreNeverListedAndTheirNamesNeverLogged) {
  auto watcher = Client(), a = Client(), b = Client(), c = Client();
  const std::string password = "tulip-7731";
  auto hidden = TwoPlayerRoom(false, 100000);
  hidden.props.emplace_back("password", password);
  Enter(*a, password, hidden);
  Enter(*b, "random_room7");
  // The list reaches the lobby with the visible room only.
  bool sawVisible = false;
  for (int i = 0; i < 10 && !sawVisible; ++i) {
    auto list = watcher->Expect(op::kRoomList, 1s);
    ASSERT_TRUE(list);
    const std::string packed = list->PackedAt(1);
    EXPECT_EQ(packed.find(password), std::string::npos);
    sawVisible = packed.find("random_room7") != std::string::npos;
  }
  EXPECT_TRUE(sawVisible);
  // Random matchmaking never lands in it; typing the password does.
  lf::rooms::Writer w;
  w.Array(1).Int(op::kJoinRandom);
  c->Send(w);
  auto joined = c->Expect(op::kRoomJoined);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Str(1), "random_room7");
  auto d = Client();
  d->JoinOrCreate(password, hidden);
  auto pw = d->Expect(op::kRoomJoined);
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->Int(3), 1);  // a created it, a is master
  server_->Stop();
  EXPECT_EQ(Logs().find(password), std::string::npos) << Logs();
}

TEST_F(ServerRooms, ClosedFullAndMissingRoomsRefuseJoins) {
  auto a = Client(), b = Client(), c = Client();
  const int64_t room = Enter(*a, "r");
  lf::rooms::Writer w;
  w.Array(2).Int(op::kJoin).Str("nowhere");
  c->Send(w);
  auto missing = c->Expect(op::kJoinFailed);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Int(0), code::kRoomMissing);

  Enter(*b, "r");
  w.Array(2).Int(op::kJoin).Str("r");
  c->Send(w);
  auto full = c->Expect(op::kJoinFailed);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Int(0), code::kRoomFull);

  w.Array(3).Int(op::kSetOpen).Int(room).Bool(false);
  a->Send(w);
  auto state = b->Expect(op::kRoomState);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->Bool(0));
  lf::rooms::Writer leave;
  leave.Array(1).Int(op::kLeave);
  b->Send(leave);
  ASSERT_TRUE(a->Expect(op::kPlayerLeft));
  c->JoinOrCreate("r", TwoPlayerRoom());
  auto closed = c->Expect(op::kJoinFailed);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->Int(0), code::kRoomClosed);
}

TEST_F(ServerRooms, LeavingReturnsToTheLobbyAndTheMasterPassesOn) {
  auto a = Client(), b = Client();
  Enter(*a, "r", [] { auto o = TwoPlayerRoom(); o.maxPlayers = 3; return o; }());
  Enter(*b, "r");
  lf::rooms::Writer leave;
  leave.Array(1).Int(op::kLeave);
  a->Send(leave);
  EXPECT_TRUE(a->Expect(op::kLobbyJoined));
  auto left = b->Expect(op::kPlayerLeft);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Int(0), 1);
  EXPECT_EQ(left->Int(1), 2);  // b is master now
}

TEST_F(ServerRooms, EmptyRoomsLiveForTheirTimeToLive) {
  auto a = Client(), b = Client();
  Enter(*a, "kept", TwoPlayerRoom(true, 300));
  lf::rooms::Writer w;
  w.Array(1).Int(op::kLeave);
  a->Send(w);
  ASSERT_TRUE(a->Expect(op::kLobbyJoined));  // the room stays, empty
  w.Array(2).Int(op::kJoin).Str("kept");
  b->Send(w);
  auto in = b->Expect(op::kRoomJoined);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Int(3), in->Int(2));  // the first into an empty room is its master
  w.Array(1).Int(op::kLeave);
  b->Send(w);
  ASSERT_TRUE(b->Expect(op::kLobbyJoined));
  // The lobby sees it listed, empty, until its time to live has passed.
  auto first = b->Expect(op::kRoomList);
  ASSERT_TRUE(first);
  EXPECT_NE(first->PackedAt(1).find("kept"), std::string::npos);
  bool gone = false;
  for (int i = 0; i < 20 && !gone; ++i) {
    auto list = b->Expect(op::kRoomList, 3s);
    ASSERT_TRUE(list);
    gone = list->PackedAt(1).find("kept") == std::string::npos;
  }
  ASSERT_TRUE(gone);
  w.Array(2).Int(op::kJoin).Str("kept");
  b->Send(w);
  auto missing = b->Expect(op::kJoinFailed);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Int(0), code::kRoomMissing);
}

// A copy waiting alone closes and hides its room before it looks elsewhere;
// such a room can never be entered again, so it must neither hold its name
// nor count against its creator, however long the copy keeps searching.
TEST_F(ServerRooms, AClosedRoomNobodyIsInGoesAtOnce) {
  auto a = Client(), b = Client();
  lf::rooms::Writer w;
  for (int i = 0; i < 8; ++i) {  // twice the rooms a connection may have standing
    const std::string name = "random_room" + std::to_string(i);
    const int64_t room = Enter(*a, name, TwoPlayerRoom(true, 100000));
    ASSERT_GT(room, 0) << "room " << i << " was refused";
    w.Array(3).Int(op::kSetOpen).Int(room).Bool(false);
    a->Send(w);
    w.Array(1).Int(op::kLeave);
    a->Send(w);
    ASSERT_TRUE(a->Expect(op::kLobbyJoined));
  }
  // The name is free again: b makes a fresh room of it and is its master.
  b->JoinOrCreate("random_room0", TwoPlayerRoom(true, 100000));
  auto in = b->Expect(op::kRoomJoined);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Int(3), in->Int(2));
  EXPECT_EQ(in->Int(2), 1);  // the first actor of a new room
}

TEST_F(ServerRooms, SimultaneousJoinOrCreateOfOneNameMakesOneRoom) {
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<RoomsTestClient>> cs;
    for (int i = 0; i < 6; ++i) cs.push_back(Client());
    const std::string name = "race" + std::to_string(round);
    auto o = TwoPlayerRoom();
    o.maxPlayers = 6;
    // All six requests leave before any answer is read; the server's two threads race.
    for (auto& c : cs) c->JoinOrCreate(name, o);
    int masters = 0;
    int64_t id = -1;
    for (auto& c : cs) {
      auto m = c->Expect(op::kRoomJoined);
      ASSERT_TRUE(m);
      if (id < 0) id = m->Int(0);
      EXPECT_EQ(m->Int(0), id);
      if (m->Int(2) == m->Int(3)) ++masters;
    }
    EXPECT_EQ(masters, 1);
  }
}

TEST_F(ServerRooms, StopClosesEveryConnectionWithGoingAwayAndNoPlayerLeft) {
  auto a = Client(), b = Client();
  Enter(*a, "r");
  Enter(*b, "r");
  a->Expect(op::kPlayerEntered);
  std::thread stopper([&] { server_->Stop(); });
  EXPECT_EQ(a->WaitClosed(), 1001);
  EXPECT_EQ(b->WaitClosed(), 1001);
  stopper.join();
  for (RoomsTestClient* c : {a.get(), b.get()}) {
    for (auto& m : c->Skipped()) EXPECT_NE(m.op, op::kPlayerLeft);
    while (auto m = c->Next(10ms)) EXPECT_NE(m->op, op::kPlayerLeft);
  }
}

}  // namespace
}  // namespace lf::test
