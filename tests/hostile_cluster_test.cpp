// Seat reservations from clients that lie: forged, malformed, reused and
// expired reservations, claims out of turn or in bulk, joins stacked while
// the shared directory answers, a client too old to follow a move; after
// each, honest copies on two nodes still meet in one room and play.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/ClusterNodes.h"

namespace lf::test {
namespace {

namespace op = lf::rooms::op;
namespace code = lf::rooms::code;
namespace close_code = lf::rooms::close_code;
using lf::rooms::Writer;

std::optional<ServerMsg> Reply(RoomsTestClient& c) {
  for (;;) {
    auto m = c.Next(5s);
    if (!m || m->op != op::kRoomList) return m;
  }
}

void SendClaim(RoomsTestClient& c, const std::string& token) {
  Writer w;
  w.Array(2).Int(op::kClaim).Str(token);
  c.Send(w);
}

// Two honest clients, one on each node, meet by name and relay both ways.
void HonestPairMeets(ClusterNodes& nodes, const std::string& name) {
  SCOPED_TRACE("honest pair " + name);
  auto a = nodes.Client(0, lf::rooms::kMoveProtocolVersion, "127.0.0.2");
  a->JoinOrCreate(name, TwoPlayerRoom());
  auto j = a->Expect(op::kRoomJoined);
  ASSERT_TRUE(j);
  auto b = nodes.Client(1, lf::rooms::kMoveProtocolVersion, "127.0.0.3");
  b->JoinOrCreate(name, TwoPlayerRoom());
  auto move = b->Expect(op::kMoveTo);
  ASSERT_TRUE(move);
  auto guest = nodes.Follow(*move);
  ASSERT_TRUE(a->Expect(op::kPlayerEntered));
  Writer w;
  w.Array(6).Int(op::kRpc).Int(j->Int(0)).Int(1).Int(1).Str("Hi").Array(0);
  guest->Send(w);
  EXPECT_TRUE(a->Expect(op::kRpcIn));
  Writer w2;
  w2.Array(6).Int(op::kRpc).Int(j->Int(0)).Int(1).Int(1).Str("Hi").Array(0);
  a->Send(w2);
  EXPECT_TRUE(guest->Expect(op::kRpcIn));
}

// A move for a fresh room of node 0, reserved by a client of node 1.
std::optional<ServerMsg> MoveFor(ClusterNodes& nodes, const std::string& name, std::unique_ptr<RoomsTestClient>& host,
                                 std::unique_ptr<RoomsTestClient>& seeker) {
  host = nodes.Client(0);
  host->JoinOrCreate(name, TwoPlayerRoom());
  EXPECT_TRUE(host->Expect(op::kRoomJoined));
  seeker = nodes.Client(1);
  seeker->JoinOrCreate(name, TwoPlayerRoom());
  return seeker->Expect(op::kMoveTo);
}

TEST(HostileCluster, ForgedAndMalformedReservationsAreRefusedAndNeverLogged) {
  ClusterNodes nodes(2);
  const std::string forged(lf::rooms::kReservationChars, 'a');
  for (const std::string& token : {forged, std::string("not-hex-at-all"), std::string(4000, 'f'), std::string()}) {
    SCOPED_TRACE(token.substr(0, 16));
    auto c = nodes.Client(0);
    SendClaim(*c, token);
    auto e = c->Expect(op::kError);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Int(0), code::kResumeRefused);
    EXPECT_EQ(c->WaitClosed(), close_code::kResumeRefused);
  }
  EXPECT_EQ(nodes.Log(0).find(forged), std::string::npos) << "a presented token reached the log";
  EXPECT_NE(nodes.Log(0).find("seat reservation refused"), std::string::npos);
  HonestPairMeets(nodes, "after-forgery");

  // Forgeries from other addresses go on at both nodes while an honest pair meets.
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::thread flood([&] {
    for (int i = 0; !stop; ++i) {
      const std::string from = "127.0.1." + std::to_string(1 + i % 200);
      RoomsTestClient c(nodes.Port(i % 2), 3s, from);
      c.Hello("v1.0.0", lf::rooms::kMoveProtocolVersion);
      SendClaim(c, std::string(lf::rooms::kReservationChars, "0123456789abcdef"[i % 16]));
      if (auto e = c.Expect(op::kError); e && e->Int(0) == code::kResumeRefused) ++refused;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (refused == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();  // the flood is on
  HonestPairMeets(nodes, "during-forgery");
  stop = true;
  flood.join();
  EXPECT_GT(refused.load(), 0);
}

TEST(HostileCluster, AReservationIsTakenOnceAndOnlyOnItsNode) {
  ClusterNodes nodes(2);
  std::unique_ptr<RoomsTestClient> host, seeker;
  auto move = MoveFor(nodes, "once", host, seeker);
  ASSERT_TRUE(move);
  // Presented to the wrong node: refused, and spent.
  {
    auto wrong = nodes.Client(1);
    SendClaim(*wrong, move->Str(1));
    auto e = wrong->Expect(op::kError);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Int(0), code::kResumeRefused);
  }
  auto late = nodes.Claim(*move);
  auto e = late->Expect(op::kError);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Int(0), code::kResumeRefused);

  // Taken once by its holder, then the same token again: refused.
  std::unique_ptr<RoomsTestClient> host2, seeker2;
  auto move2 = MoveFor(nodes, "twice", host2, seeker2);
  ASSERT_TRUE(move2);
  auto first = nodes.Follow(*move2);
  auto again = nodes.Claim(*move2);
  auto e2 = again->Expect(op::kError);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Int(0), code::kResumeRefused);
  EXPECT_EQ(again->WaitClosed(), close_code::kResumeRefused);
  HonestPairMeets(nodes, "after-reuse");
}

TEST(HostileCluster, AnExpiredReservationIsRefusedAndItsSeatIsFreeAgain) {
  ClusterNodes nodes(2, [](lf::rooms::RedisClusterOptions& o) { o.reservationMs = 200; });
  std::unique_ptr<RoomsTestClient> host, seeker;
  auto move = MoveFor(nodes, "slow", host, seeker);
  ASSERT_TRUE(move);
  std::this_thread::sleep_for(600ms);  // past the reservation's life: nothing to await but the clock
  auto late = nodes.Claim(*move);
  auto e = late->Expect(op::kError);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Int(0), code::kResumeRefused);
  // Nothing was left half-reserved: the seat is offered to the next one.
  // (Its own reservation lives 200 ms too: not one to race for here.)
  auto next = nodes.Client(1);
  next->JoinOrCreate("slow", TwoPlayerRoom());
  auto move2 = next->Expect(op::kMoveTo);
  EXPECT_TRUE(move2) << "the expired reservation still holds the seat";
  EXPECT_TRUE(host->Quiet(300ms)) << "somebody entered on an expired reservation";
}

TEST(HostileCluster, AClaimIntoARoomRemovedSinceItsReservationIsToldTheRoomIsGone) {
  // The host leaves between the reservation and the claim (two lone copies
  // leaving their rooms to search at once): the room and its reservations go
  // from Redis, and the claim says so, as one server does, so that the game
  // searches again instead of reporting an expired seat.
  ClusterNodes nodes(2);
  std::unique_ptr<RoomsTestClient> host, seeker;
  auto move = MoveFor(nodes, "left-behind", host, seeker);
  ASSERT_TRUE(move);
  Writer w;
  w.Array(1).Int(op::kLeave);
  host->Send(w);
  ASSERT_TRUE(host->Expect(op::kLobbyJoined));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!nodes.Redis().Command({"KEYS", "lf:room:*"}).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(nodes.Redis().Command({"KEYS", "lf:room:*"}).empty()) << "the empty room stayed in Redis";
  auto late = nodes.Claim(*move);
  auto e = late->Expect(op::kError);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Int(0), code::kResumeRefused);
  EXPECT_EQ(e->Str(1), "the reserved room is gone or full");
  EXPECT_EQ(late->WaitClosed(), close_code::kResumeRefused);
  HonestPairMeets(nodes, "after-gone");
}

TEST(HostileCluster, ClaimsOutOfTurnOrInBulkAreRefused) {
  ClusterNodes nodes(2, nullptr, [](lf::rooms::ServerOptions& o) { o.guessPerSecond = 0.0001; });
  // Protocol 2 does not know the op.
  {
    auto c = nodes.Client(0, lf::rooms::kResumeProtocolVersion);
    SendClaim(*c, std::string(lf::rooms::kReservationChars, 'b'));
    auto e = c->Expect(op::kError);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Int(0), code::kUnknownOp);
  }
  // From inside a room.
  {
    auto c = nodes.Client(0);
    c->JoinOrCreate("inside", TwoPlayerRoom());
    ASSERT_TRUE(c->Expect(op::kRoomJoined));
    SendClaim(*c, std::string(lf::rooms::kReservationChars, 'c'));
    auto e = c->Expect(op::kError);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Int(0), code::kResumeRefused);
  }
  // One address presenting guesses: past its budget, refused unseen.
  int limited = 0;
  for (int i = 0; i < 14 && !limited; ++i) {
    auto c = nodes.Client(1, lf::rooms::kMoveProtocolVersion, "127.0.0.9");
    SendClaim(*c, std::string(lf::rooms::kReservationChars, "0123456789abcdef"[i]));
    auto e = c->Expect(op::kError);
    ASSERT_TRUE(e);
    if (e->Int(0) == code::kRateLimited) limited = i;
    else EXPECT_EQ(e->Int(0), code::kResumeRefused);
  }
  EXPECT_EQ(limited, 10) << "ten refused reservations, then none looked at";
  HonestPairMeets(nodes, "after-bulk");
}

TEST(HostileCluster, PasswordGuessesSpreadOverNodesDrawOnOneBudget) {
  // A budget that does not refill while the test runs: ten guesses, then none.
  ClusterNodes nodes(2, nullptr, [](lf::rooms::ServerOptions& o) { o.guessPerSecond = 0.0001; });
  // One address, a fresh connection a guess (no connection's own back-off),
  // the nodes taken in turn: each node alone would allow ten at once.
  int firstLimited = 0;
  for (int i = 1; i <= 14 && !firstLimited; ++i) {
    auto c = nodes.Client(i % 2, lf::rooms::kMoveProtocolVersion, "127.0.0.7");
    Writer w;
    w.Array(2).Int(op::kJoin).Str("guess-" + std::to_string(i));
    c->Send(w);
    auto f = c->Expect(op::kJoinFailed);
    ASSERT_TRUE(f);
    if (f->Int(0) == code::kRateLimited) firstLimited = i;
    else EXPECT_EQ(f->Int(0), code::kRoomMissing) << "guess " << i;
  }
  // Each node alone would have allowed ten: together they allow ten.
  EXPECT_EQ(firstLimited, 11);
  HonestPairMeets(nodes, "after-guessing");
}

TEST(HostileCluster, OutOfGuessesTheRightPasswordIsRefusedOnEveryNodeAndNoSeatIsReserved) {
  ClusterNodes nodes(2, nullptr, [](lf::rooms::ServerOptions& o) { o.guessPerSecond = 0.0001; });
  // A friend waits in its password room on node 0.
  auto host = nodes.Client(0, lf::rooms::kMoveProtocolVersion, "127.0.0.12");
  host->JoinOrCreate("pw-waiting", TwoPlayerRoom(false, 60000));
  ASSERT_TRUE(host->Expect(op::kRoomJoined));
  // A guesser spends its ten guesses on wrong names over both nodes.
  for (int i = 0; i < 10; ++i) {
    auto c = nodes.Client(i % 2, lf::rooms::kMoveProtocolVersion, "127.0.0.13");
    Writer w;
    w.Array(2).Int(op::kJoin).Str("pw-wrong-" + std::to_string(i));
    c->Send(w);
    auto f = c->Expect(op::kJoinFailed);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Int(0), code::kRoomMissing) << "guess " << i;
  }
  // The right name, on either node, joined or joined-or-created, hidden or
  // visible: the one refusal a wrong name gets, and no seat reserved.
  for (int node = 0; node < 2; ++node)
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE("node " + std::to_string(node) + " way " + std::to_string(how));
      auto c = nodes.Client(node, lf::rooms::kMoveProtocolVersion, "127.0.0.13");
      if (how == 0) {
        Writer w;
        w.Array(2).Int(op::kJoin).Str("pw-waiting");
        c->Send(w);
      } else {
        c->JoinOrCreate("pw-waiting", TwoPlayerRoom(how == 2, 0));
      }
      auto r = Reply(*c);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->op, how == 0 ? op::kJoinFailed : op::kCreateFailed);
      EXPECT_EQ(r->Int(0), code::kRateLimited);
    }
  EXPECT_TRUE(nodes.Redis().Command({"KEYS", "lf:tok:*"}).empty()) << "a seat was reserved for the guesser";
  EXPECT_TRUE(host->Quiet(300ms)) << "the friend's room was entered";
  // The friend's friend, from its own address, still gets in from node 1.
  auto guest = nodes.Client(1, lf::rooms::kMoveProtocolVersion, "127.0.0.14");
  guest->JoinOrCreate("pw-waiting", TwoPlayerRoom(false, 60000));
  auto move = guest->Expect(op::kMoveTo);
  ASSERT_TRUE(move);
  ASSERT_TRUE(nodes.Follow(*move));
  EXPECT_TRUE(host->Expect(op::kPlayerEntered));
  HonestPairMeets(nodes, "after-the-oracle");
}

TEST(HostileCluster, HeldSeatsOfOneAddressSpreadOverNodesCountAgainstOneCap) {
  ClusterNodes nodes(2, nullptr, [](lf::rooms::ServerOptions& o) { o.heldPerAddress = 2; });
  // Three players wait in visible rooms, two on node 0 and one on node 1.
  std::vector<std::unique_ptr<RoomsTestClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(nodes.Client(i == 1 ? 1 : 0, lf::rooms::kMoveProtocolVersion, "127.0.1." + std::to_string(i + 1)));
    waiting.back()->JoinOrCreate("waiting-" + std::to_string(i), TwoPlayerRoom(true, 0));
    ASSERT_TRUE(waiting.back()->Expect(op::kRoomJoined)) << i;
  }
  // One address sits in each, on its node, and drops the connection: two
  // seats held between the nodes, the third let go.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("squatter " + std::to_string(i));
    auto sq = nodes.Client(i == 1 ? 1 : 0, lf::rooms::kMoveProtocolVersion, "127.0.0.15");
    sq->JoinOrCreate("waiting-" + std::to_string(i), TwoPlayerRoom(true, 0));
    ASSERT_TRUE(sq->Expect(op::kRoomJoined));
    ASSERT_TRUE(waiting[i]->Expect(op::kPlayerEntered));
    sq.reset();
    ASSERT_TRUE(waiting[i]->Expect(op::kPlayerAway));
    if (i < 2) EXPECT_TRUE(waiting[i]->Quiet(500ms)) << "a seat within the address's share was let go";
    else EXPECT_TRUE(waiting[i]->Expect(op::kPlayerLeft)) << "a third seat was held between the nodes";
  }
  HonestPairMeets(nodes, "after-held-seats");
}

TEST(HostileCluster, HandOversOfOneAddressOnSeveralNodesStayWithinItsShareOfHeldSeats) {
  // Copies of one address in through the door (its Host is not a node's own
  // address): each hand-over holds a seat, so past the address's share on
  // every node the match stays on the door's tunnel, and no seat is let go
  // after its drop (that match would be lost).
  ClusterNodes nodes(2, nullptr, [](lf::rooms::ServerOptions& o) {
    o.heldPerAddress = 2;
    o.trustedProxies = {"127.0.0.1"};
  });
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("copy " + std::to_string(i));
    const int node = i == 1 ? 1 : 0;
    auto waiting = nodes.Client(node, lf::rooms::kMoveProtocolVersion, "127.0.1." + std::to_string(i + 1));
    waiting->JoinOrCreate("door-" + std::to_string(i), TwoPlayerRoom(true, 0));
    auto room = waiting->Expect(op::kRoomJoined);
    ASSERT_TRUE(room);
    RoomsTestClient copy(nodes.Port(node), 5s, "", "203.0.113.9", "door.test:8080");
    ASSERT_TRUE(copy.Connected());
    copy.Hello("v1.0.0", lf::rooms::kMoveProtocolVersion);
    ASSERT_TRUE(copy.Expect(op::kLobbyJoined));
    copy.JoinOrCreate("door-" + std::to_string(i), TwoPlayerRoom(true, 0));
    ASSERT_TRUE(copy.Expect(op::kRoomJoined));
    ASSERT_TRUE(waiting->Expect(op::kPlayerEntered));
    if (i < 2) {
      ASSERT_TRUE(waiting->Expect(op::kPlayerAway, 5s)) << "a seat within the address's share was not handed over";
      EXPECT_TRUE(waiting->Quiet(500ms)) << "a handed-over seat within the share was let go";
      continue;
    }
    // At its share: no hand-over, no seat let go, and the match runs on the tunnel.
    EXPECT_TRUE(waiting->Quiet(500ms)) << "the third was handed over past the address's share";
    Writer w;
    w.Array(6).Int(op::kRpc).Int(room->Int(0)).Int(1).Int(1).Str("Hi").Array(0);
    copy.Send(w);
    EXPECT_TRUE(waiting->Expect(op::kRpcIn)) << "the match did not stay on the door's tunnel";
  }
}

TEST(HostileCluster, RoomsOfOneAddressSpreadOverNodesCountAgainstOneCap) {
  ClusterNodes nodes(2, nullptr, [](lf::rooms::ServerOptions& o) { o.roomsPerAddress = 3; });
  std::vector<std::unique_ptr<RoomsTestClient>> owners;
  for (int i = 0; i < 3; ++i) {
    owners.push_back(nodes.Client(i % 2, lf::rooms::kMoveProtocolVersion, "127.0.0.8"));
    owners.back()->JoinOrCreate("mine-" + std::to_string(i), TwoPlayerRoom());
    ASSERT_TRUE(owners.back()->Expect(op::kRoomJoined)) << i;
  }
  // The fourth, on the node that holds only one of them: refused all the same.
  auto more = nodes.Client(1, lf::rooms::kMoveProtocolVersion, "127.0.0.8");
  more->JoinOrCreate("mine-3", TwoPlayerRoom());
  auto f = more->Expect(op::kCreateFailed);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Int(0), code::kTooManyRooms);
  // One of them gone (left, on node 0): the address may create one again.
  Writer leave;
  leave.Array(1).Int(op::kLeave);
  owners[0]->Send(leave);
  ASSERT_TRUE(owners[0]->Expect(op::kLobbyJoined));
  owners[0]->JoinOrCreate("mine-4", TwoPlayerRoom());
  EXPECT_TRUE(owners[0]->Expect(op::kRoomJoined));
  HonestPairMeets(nodes, "after-capping");
}

TEST(HostileCluster, JoinsStackedWhileTheDirectoryAnswersAreRefused) {
  ClusterNodes nodes(2);
  auto c = nodes.Client(0);
  Writer w;
  for (int i = 0; i < 8; ++i) w.Array(3).Int(op::kJoinOrCreate).Str("stack-" + std::to_string(i)).Map(0);
  c->Send(w);
  int joined = 0, pending = 0;
  for (int i = 0; i < 8; ++i) {
    auto m = Reply(*c);
    ASSERT_TRUE(m);
    if (m->op == op::kRoomJoined) ++joined;
    else if (m->op == op::kCreateFailed && (m->Int(0) == code::kJoinPending || m->Int(0) == code::kAlreadyInRoom)) ++pending;
    else ADD_FAILURE() << "op " << m->op << " code " << m->Int(0);
  }
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(pending, 7);
  EXPECT_EQ(nodes.Redis().Command({"KEYS", "lf:room:*"}).size(), 1u) << "a stacked join made a room";
  HonestPairMeets(nodes, "after-stack");
}

TEST(HostileCluster, AClientThatCannotFollowIsToldSoAndLeavesNoSeatTaken) {
  ClusterNodes nodes(2);
  auto host = nodes.Client(0);
  host->JoinOrCreate("far", TwoPlayerRoom());
  ASSERT_TRUE(host->Expect(op::kRoomJoined));
  for (int proto : {lf::rooms::kProtocolVersion, lf::rooms::kResumeProtocolVersion}) {
    auto old = nodes.Client(1, proto);
    old->JoinOrCreate("far", TwoPlayerRoom());
    auto f = old->Expect(op::kCreateFailed);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Int(0), code::kCannotFollow);
  }
  // Its seat was given back: a client that follows still gets in.
  auto b = nodes.Client(1);
  b->JoinOrCreate("far", TwoPlayerRoom());
  auto move = b->Expect(op::kMoveTo);
  ASSERT_TRUE(move);
  nodes.Follow(*move);
  EXPECT_TRUE(host->Expect(op::kPlayerEntered));
}

TEST(HostileCluster, AServerAloneRefusesEveryReservation) {
  lf::rooms::ServerOptions o;
  o.listen = "127.0.0.1:0";
  lf::rooms::RoomServer alone(o);
  std::string err;
  ASSERT_TRUE(alone.Start(err)) << err;
  RoomsTestClient c(alone.Port());
  c.Hello("v1.0.0", lf::rooms::kMoveProtocolVersion);
  ASSERT_TRUE(c.Expect(op::kLobbyJoined));
  SendClaim(c, std::string(lf::rooms::kReservationChars, 'd'));
  auto e = c.Expect(op::kError);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Int(0), code::kResumeRefused);
  EXPECT_EQ(c.WaitClosed(), close_code::kResumeRefused);
}

}  // namespace
}  // namespace lf::test
