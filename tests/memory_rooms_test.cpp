// The in-memory room service: matchmaking reports, addressing and order of
// remote calls and events, the grid codec path, and lost connections.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Log.h"
#include "platform/MemoryRoomService.h"
#include "platform/RoomService.h"

namespace lf {
namespace {

// Passed to Connect by every copy in these tests except b in CopiesOfAnotherGameVersionNeverMeet,
// where the differing string alone keeps b from being matched with a's room.
const char* kVersion = "v1.0.0";

// Records every report as a short line.
struct Recorder : RoomListener {
  std::vector<std::string> lines;
  void OnConnectFailed(const std::string&) override { lines.push_back("connectFailed"); }
  void OnJoinedLobby() override { lines.push_back("lobby"); }
  void OnJoinedRoom() override { lines.push_back("room"); }
  void OnPlayerEntered(const PlayerInfo& p) override { lines.push_back("entered " + std::to_string(p.actorNumber)); }
  void OnPlayerLeft(const PlayerInfo& p) override { lines.push_back("left " + std::to_string(p.actorNumber)); }
  void OnJoinRandomFailed(int code, const std::string& m) override {
    lines.push_back("randomFailed " + std::to_string(code) + " " + m);
  }
  void OnCreateRoomFailed(int code, const std::string&) override { lines.push_back("createFailed " + std::to_string(code)); }
  void OnJoinRoomFailed(JoinFailure f, const std::string&) override {
    // Indexed by the numeric value of JoinFailure, so the names must stay in the enum's order, and
    // a new enumerator needs its name added here.
    const char* names[] = {"Full", "Closed", "Missing", "Other"};
    lines.push_back(std::string("joinFailed ") + names[static_cast<int>(f)]);
  }
  // With no rooms the line is the bare word "list"; with one room called r it is "list r".
  void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) override {
    std::string s = "list";
    for (auto& r : rooms) s += " " + r.name;
    lines.push_back(s);
  }
  void OnDisconnected(const std::string&) override { lines.push_back("disconnected"); }
  // Hands over the lines and leaves the log empty, so each comparison sees only what was reported
  // since the previous Take.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

// One player's end of the connection; copies meet when they are built on the same hub. The member
// order matters: rooms is declared last and so destroyed first, while the log and the recorder it
// was given still exist.
struct Copy {
  explicit Copy(std::shared_ptr<MemoryRoomHub> hub, const char* name) : log(name, false) {
    rooms = MakeMemoryRoomService(std::move(hub), log);
    rooms->AddListener(&rec);
  }
  ~Copy() { if (rooms) rooms->RemoveListener(&rec); }
  std::vector<std::string> Poll() { rooms->Poll(); return rec.Take(); }
  // Reaches the service itself. So a->Poll() would deliver reports and leave them in rec, while
  // a.Poll() delivers and also takes them.
  RoomService* operator->() { return rooms.get(); }

  Log log;
  Recorder rec;
  std::unique_ptr<RoomService> rooms;
};

using Lines = std::vector<std::string>;

class MemoryRooms : public ::testing::Test {
 protected:
  // Both copies connected, in the lobby, their first reports taken.
  void ConnectBoth() {
    a->Connect(kVersion);
    b->Connect(kVersion);
    a.Poll();
    b.Poll();
  }
  // a creates "r" (visible, open, two players) and b joins it.
  void MeetInRoom(const RoomOptions& opts = {}) {
    ConnectBoth();
    // No room "r" exists yet, so a creates it and becomes actor 1 and master; b then joins as
    // actor 2. The tests below rely on these numbers.
    a->JoinOrCreateRoom("r", opts);
    b->JoinRoom("r");
    // Polled only after b has joined, so that a's "entered 2" is taken here as well and does not
    // turn up in a test's first comparison.
    a.Poll();
    b.Poll();
    // A failed ASSERT returns from this helper only; the test that called it carries on.
    ASSERT_TRUE(a->InRoom() && b->InRoom());
  }

  // Must stay above a and b, which are built from it. Each test gets a fresh fixture, so no room
  // carries over from one test to the next.
  std::shared_ptr<MemoryRoomHub> hub = MakeMemoryRoomHub();
  Copy a{hub, "a"}, b{hub, "b"};
};

TEST_F(MemoryRooms, RandomJoinFailsThenCreatorWaitsAndSecondCopyJoinsAsGuest) {
  a->Connect(kVersion);
  b->Connect(kVersion);
  EXPECT_TRUE(a.rec.lines.empty()) << "reports only come from Poll";
  EXPECT_EQ(a.Poll(), (Lines{"lobby", "list"}));

  a->JoinRandomRoom();
  EXPECT_EQ(a.Poll(), (Lines{"randomFailed 32760 No match found"}));
  a->JoinOrCreateRoom("random_room42", RoomOptions{});
  EXPECT_EQ(a.Poll(), (Lines{"room"}));
  EXPECT_TRUE(a->IsMasterClient());
  EXPECT_EQ(a->LocalPlayer().actorNumber, 1);

  // b connected before the room existed but polls only now, and its first list already shows the
  // room.
  EXPECT_EQ(b.Poll(), (Lines{"lobby", "list random_room42"}));
  EXPECT_EQ(b->RoomList().size(), 1u);
  b->JoinRandomRoom();
  EXPECT_EQ(b.Poll(), (Lines{"room"}));
  EXPECT_FALSE(b->IsMasterClient());
  auto players = b->PlayerList();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].actorNumber, 1);
  EXPECT_TRUE(players[0].isMaster);
  EXPECT_FALSE(players[0].isLocal);
  EXPECT_EQ(players[1].actorNumber, 2);
  EXPECT_TRUE(players[1].isLocal);
  EXPECT_EQ(a.Poll(), (Lines{"entered 2"}));
  EXPECT_EQ(a->CountOfPlayersInRooms(), 2);
  EXPECT_EQ(a->CurrentRoom()->name, "random_room42");
}

TEST_F(MemoryRooms, RemoteCallRunsAtOnceOnSenderAndInOrderOnTheOtherAfterPoll) {
  MeetInRoom();
  std::vector<std::string> onA, onB;
  // The returned handler keeps a reference to the vector, so the vector has to outlive every poll
  // that may run the handler.
  auto record = [](std::vector<std::string>& into) {
    return [&into](const std::string& m, const Args& args, int sender) {
      into.push_back(m + " " + std::to_string(std::get<int32_t>(args.at(0))) + " from " + std::to_string(sender));
    };
  };
  a->AddRpcTarget(7, [&](const std::string& m, const Args& args, int sender) {
    record(onA)(m, args, sender);
    // "Inner" does not match the condition, so the nesting stops after one level.
    if (m == "TurnChange") a->Rpc(7, "Inner", {int32_t{9}});  // a call made while handling one
  });
  b->AddRpcTarget(7, record(onB));

  a->Rpc(7, "UpdateBlock", {int32_t{1}});
  EXPECT_EQ(onA, (Lines{"UpdateBlock 1 from 1"})) << "the sender runs its call inside Rpc()";
  a->Rpc(7, "TurnChange", {int32_t{2}});
  EXPECT_EQ(onA.back(), "Inner 9 from 1");
  EXPECT_TRUE(onB.empty());
  b.Poll();
  // b sees TurnChange before Inner, although a sent Inner while still inside its own TurnChange
  // handler: the outer call takes its place in the order before the sender's handler runs.
  EXPECT_EQ(onB, (Lines{"UpdateBlock 1 from 1", "TurnChange 2 from 1", "Inner 9 from 1"}));
  a.Poll();
  EXPECT_EQ(onA.size(), 3u) << "nothing comes back to the sender";
}

TEST_F(MemoryRooms, RoomEventsGoToTheOthersOnlyInOrder) {
  MeetInRoom();
  std::vector<std::string> onA, onB;
  a->AddEventHandler([&](uint8_t code, const Value&, int) { onA.push_back(std::to_string(code)); });
  b->AddEventHandler([&](uint8_t code, const Value& v, int sender) {
    onB.push_back(std::to_string(code) + " " + std::get<std::string>(v) + " from " + std::to_string(sender));
  });
  a->RaiseEvent(1, std::string("player:1500:0"));
  a->Rpc(7, "GameEnd", {});  // calls and events keep one order
  a->RaiseEvent(3, std::string(""));
  EXPECT_TRUE(onB.empty());
  // Added after a sent GameEnd, yet it still receives the call, because targets are looked up when
  // b polls.
  b->AddRpcTarget(7, [&](const std::string& m, const Args&, int) { onB.push_back(m); });
  b.Poll();
  a.Poll();
  // The empty text arrives as an empty string, which is why two spaces stand between "3" and
  // "from".
  EXPECT_EQ(onB, (Lines{"1 player:1500:0 from 1", "GameEnd", "3  from 1"}));
  EXPECT_TRUE(onA.empty());
}

// A codec that counts its calls; bytes are one per cell, offset so that a
// grid that skipped the codec would not compare equal.
struct CountingCodec {
  int encodes = 0, decodes = 0;
  // Both functions capture this, so the CountingCodec must live as long as a service may still use
  // the codec.
  TypeCodec Make() {
    return TypeCodec{
        [this](const Value& v, std::vector<uint8_t>& out) {
          auto* g = std::get_if<IntGrid>(&v);
          if (!g) return false;
          ++encodes;
          out.clear();
          // Cells go row by row without the grid's shape: {{1, 0}, {0, 2}} becomes 101, 100, 100,
          // 102. Values outside -100 to 155 would wrap in the byte and not come back.
          for (auto& row : *g)
            for (int x : row) out.push_back(static_cast<uint8_t>(x + 100));
          return true;
        },
        [this](const std::vector<uint8_t>& in, Value& out) {
          ++decodes;
          // The shape is not in the bytes, so only four of them are accepted and always rebuilt as
          // two rows of two.
          if (in.size() != 4) return false;
          out = IntGrid{{in[0] - 100, in[1] - 100}, {in[2] - 100, in[3] - 100}};
          return true;
        }};
  }
};

TEST_F(MemoryRooms, GridArgumentsTravelThroughTheRegisteredCodecOnBothCopies) {
  MeetInRoom();
  CountingCodec ca, cb;
  a->RegisterType(67, ca.Make());
  b->RegisterType(67, cb.Make());
  IntGrid onA, onB;
  int32_t sideOnB = 0;
  a->AddRpcTarget(1, [&](const std::string&, const Args& args, int) { onA = std::get<IntGrid>(args.at(0)); });
  b->AddRpcTarget(1, [&](const std::string&, const Args& args, int) {
    onB = std::get<IntGrid>(args.at(0));
    sideOnB = std::get<int32_t>(args.at(1));
  });
  const IntGrid grid{{1, 0}, {0, 2}};
  a->Rpc(1, "UpdateBlock", {grid, int32_t{1}});
  // One encoding serves both copies; each then decodes the bytes with its own codec, counted in ca
  // for a and in cb for b.
  EXPECT_EQ(ca.encodes, 1);
  EXPECT_EQ(ca.decodes, 1) << "the sender's own call is decoded from the bytes";
  EXPECT_EQ(onA, grid);
  b.Poll();
  EXPECT_EQ(cb.decodes, 1);
  EXPECT_EQ(onB, grid);
  EXPECT_EQ(sideOnB, 1);
}

TEST_F(MemoryRooms, GridWithoutCodecOrThatFailsToDecodeIsDroppedAndLogged) {
  MeetInRoom();
  int callsA = 0, callsB = 0;
  a->AddRpcTarget(1, [&](const std::string&, const Args&, int) { ++callsA; });
  b->AddRpcTarget(1, [&](const std::string&, const Args&, int) { ++callsB; });
  // Without a codec the call is dropped before it reaches anyone, so even a's own handler stays
  // silent.
  a->Rpc(1, "UpdateBlock", {IntGrid{{1}}});  // no codec registered on a
  b.Poll();
  EXPECT_EQ(callsA + callsB, 0);
  EXPECT_TRUE(a.log.Contains("no registered codec"));

  CountingCodec ca, cb;
  a->RegisterType(67, ca.Make());
  b->RegisterType(67, cb.Make());
  // Encoding succeeds with 101, 102, 103 and the size check in the decoder then fails on both
  // sides. a loses its own call too, since it also decodes from the bytes.
  a->Rpc(1, "UpdateBlock", {IntGrid{{1, 2, 3}}});  // 3 bytes: the decoder refuses them
  b.Poll();
  EXPECT_EQ(callsA + callsB, 0);
  EXPECT_TRUE(b.log.Contains("did not decode"));
}

TEST_F(MemoryRooms, HiddenRoomsAreNotListedNorJoinedAtRandomButByName) {
  ConnectBoth();
  RoomOptions hidden;
  hidden.isVisible = false;
  a->JoinOrCreateRoom("secret", hidden);
  a.Poll();
  // ConnectBoth already took b's first list, so this is a further report, sent without naming the
  // hidden room.
  EXPECT_EQ(b.Poll(), (Lines{"list"}));
  b->JoinRandomRoom();
  EXPECT_EQ(b.Poll(), (Lines{"randomFailed 32760 No match found"}));
  b->JoinOrCreateRoom("secret", hidden);  // the same password meets the same room
  EXPECT_EQ(b.Poll(), (Lines{"room"}));
  EXPECT_FALSE(b->IsMasterClient());
  EXPECT_EQ(a.Poll(), (Lines{"entered 2"}));
}

TEST_F(MemoryRooms, RefusedJoinsReportWhy) {
  struct Case {
    const char* name;
    RoomOptions opts;
    bool close;
    const char* join;
    Lines want;
  };
  RoomOptions one;
  // The creator takes the only place, so the room is full as soon as it exists.
  one.maxPlayers = 1;
  const std::vector<Case> cases = {
      {"full", one, false, "r", {"joinFailed Full"}},
      {"closed", {}, true, "r", {"joinFailed Closed"}},
      {"missing", {}, false, "nowhere", {"joinFailed Missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new hub for each case, so that the "r" of one case is not found by the next.
    auto h = MakeMemoryRoomHub();
    Copy x{h, "x"}, y{h, "y"};
    x->Connect(kVersion);
    y->Connect(kVersion);
    x->JoinOrCreateRoom("r", c.opts);
    if (c.close) x->SetRoomOpen(false);
    // Takes the lobby and list reports, leaving only the answer to the join for the comparison.
    y.Poll();
    y->JoinRoom(c.join);
    EXPECT_EQ(y.Poll(), c.want);
    EXPECT_FALSE(y->InRoom());
    // The missing case is left out: its "r" is open with room to spare, so joining it by name
    // would succeed.
    if (std::string(c.join) == "r") {
      y->JoinOrCreateRoom("r", c.opts);  // an existing room is never created twice
      EXPECT_EQ(y.Poll(), c.want);
      EXPECT_EQ(h->AllRooms().size(), 1u);
    }
  }
}

TEST_F(MemoryRooms, LeavingTellsTheOthersAndReturnsToTheLobby) {
  MeetInRoom();
  a->LeaveRoom();
  EXPECT_EQ(b.Poll(), (Lines{"left 1"}));
  EXPECT_TRUE(b->IsMasterClient()) << "the one who stays takes over";
  // The room outlives its creator because b is still in it; it goes only when b leaves too, as the
  // last check shows.
  EXPECT_EQ(a.Poll(), (Lines{"lobby", "list r"}));
  EXPECT_TRUE(a->InLobby());
  b->LeaveRoom();
  EXPECT_TRUE(hub->AllRooms().empty());
}

TEST_F(MemoryRooms, MessagesToACopyThatLeftBeforePollingAreLost) {
  MeetInRoom();
  int calls = 0;
  b->AddRpcTarget(1, [&](const std::string&, const Args&, int) { ++calls; });
  a->Rpc(1, "TurnChange", {int32_t{1}});
  b->LeaveRoom();
  // Leaving discards the waiting call, so the poll brings only the lobby reports. The room is
  // still listed because a stayed.
  EXPECT_EQ(b.Poll(), (Lines{"lobby", "list r"}));
  EXPECT_EQ(calls, 0);
}

TEST_F(MemoryRooms, DroppedConnectionLooksLikeALeaveToTheOther) {
  MeetInRoom();
  std::vector<std::string> onA;
  a->AddRpcTarget(1, [&](const std::string& m, const Args&, int) { onA.push_back(m); });
  b->Rpc(1, "TurnChange", {int32_t{2}});  // sent before the line went down
  hub->Drop(*b.rooms);
  EXPECT_FALSE(b->IsConnected());
  EXPECT_FALSE(b->InRoom());
  EXPECT_EQ(a.Poll(), (Lines{"left 2"}));
  // What b sent before the drop still reaches a in the same poll as "left 2". Messages are lost
  // when the receiver goes, as in the test above, not when the sender does.
  EXPECT_EQ(onA, (Lines{"TurnChange"}));
  EXPECT_EQ(b.Poll(), (Lines{"disconnected"}));
}

TEST_F(MemoryRooms, RefusedConnectionReportsAtTheNextPoll) {
  hub->RefuseConnections(true);
  a->Connect(kVersion);
  EXPECT_TRUE(a.rec.lines.empty());
  EXPECT_EQ(a.Poll(), (Lines{"connectFailed"}));
  EXPECT_FALSE(a->IsConnected());
  a->JoinRandomRoom();
  // Code 32001 tells a missing connection apart from 32760, which means connected but without a
  // matching room.
  EXPECT_EQ(a.Poll(), (Lines{"randomFailed 32001 not connected"}));

  hub->RefuseConnections(false);
  // The same service object can connect again after a refusal, and reports as on a first
  // connection.
  a->Connect(kVersion);
  EXPECT_EQ(a.Poll(), (Lines{"lobby", "list"}));
}

TEST_F(MemoryRooms, CopiesOfAnotherGameVersionNeverMeet) {
  a->Connect(kVersion);
  b->Connect("v0.9.0");
  a->JoinOrCreateRoom("r", {});
  b.Poll();
  b->JoinRandomRoom();
  // a's room is visible, open and has a free place, so the version is the only thing that rules it
  // out.
  EXPECT_EQ(b.Poll(), (Lines{"randomFailed 32760 No match found"}));
}

}  // namespace
}  // namespace lf
