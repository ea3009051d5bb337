// A dropped connection's seat, held for its grace window and taken back with
// its resume token: numbered room messages both ways, what was missed sent
// again once and in order, the window's end, the bound on what is kept; and
// (HostileResume) tokens and sequence numbers from a client that lies.
#include <algorithm>
#include <functional>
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
namespace close_code = lf::rooms::close_code;
using lf::rooms::Writer;
const char* kVersion = "v1.0.0";

// A numbered member: its room, seat token and the last room message it has had.
struct Seat {
  std::unique_ptr<RoomsTestClient> c;
  int64_t room = 0;
  int actor = 0;
  std::string token;
  int64_t lastIn = 0;   // the last numbered message read
  int64_t lastOut = 0;  // the last call sent
};

class ServerResume : public ::testing::Test {
 protected:
  // Every client here comes from 127.0.0.1 and resumes many times: the
  // address's budget of resumes has tests of its own.
  static lf::rooms::ServerOptions Unthrottled() {
    lf::rooms::ServerOptions o;
    o.resumeBurst = 0;
    return o;
  }
  void Start(lf::rooms::ServerOptions o = Unthrottled()) {
    o.listen = "127.0.0.1:0";
    o.logger = std::make_shared<spdlog::logger>("rooms-test", log_);
    o.logger->set_level(spdlog::level::debug);
    server_ = std::make_unique<lf::rooms::RoomServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(err)) << err;
  }
  void SetUp() override { Start(); }

  std::unique_ptr<RoomsTestClient> Numbered(const std::string& from = "") {
    auto c = std::make_unique<RoomsTestClient>(server_->Port(), 3s, from);
    EXPECT_TRUE(c->Connected());
    c->Hello(kVersion, lf::rooms::kResumeProtocolVersion);
    EXPECT_TRUE(c->Expect(op::kLobbyJoined));
    EXPECT_TRUE(c->Expect(op::kRoomList));
    return c;
  }
  Seat Enter(const std::string& name) {
    Seat s;
    s.c = Numbered();
    s.c->JoinOrCreate(name, TwoPlayerRoom());
    auto j = s.c->Expect(op::kRoomJoined);
    EXPECT_TRUE(j);
    if (!j) return s;
    EXPECT_EQ(j->fields.size(), 11u);  // ... token, graceMs
    s.room = j->Int(0);
    s.actor = static_cast<int>(j->Int(2));
    s.token = j->Str(9);
    EXPECT_EQ(s.token.size(), lf::rooms::kTokenChars);
    return s;
  }
  // a and b in one room, a's player-entered read.
  void Pair(Seat& a, Seat& b, const std::string& name = "r") {
    a = Enter(name);
    b = Enter(name);
    auto e = a.c->Expect(op::kPlayerEntered);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Int(0), 1);  // numbered from 1
    a.lastIn = 1;
    // A room list pushed while either waited in the lobby is no part of the room.
    a.c->Skipped().clear();
    b.c->Skipped().clear();
  }
  static void Call(Seat& s, const std::string& method) {
    Writer w;
    w.Array(6).Int(op::kRpc).Int(s.room).Int(++s.lastOut).Int(1).Str(method).Array(0);
    s.c->Send(w);
  }
  // The next call: its method; numbered one after the last.
  static std::string NextCall(Seat& s) {
    auto m = s.c->Expect(op::kRpcIn);
    if (!m) return "(none)";
    EXPECT_EQ(m->Int(0), s.lastIn + 1) << "numbered out of order";
    s.lastIn = m->Int(0);
    return m->Str(3);
  }
  static void Ack(Seat& s) {
    Writer w;
    w.Array(2).Int(op::kAck).Int(s.lastIn);
    s.c->Send(w);
  }
  // A new connection presents the seat's token; the resumed reply, or nullopt.
  std::optional<ServerMsg> Resume(Seat& s, int64_t room = -1, const std::string& token = "", int64_t last = -1,
                                  const std::string& from = "") {
    s.c = Numbered(from);
    Writer w;
    w.Array(4).Int(op::kResume).Int(room < 0 ? s.room : room).Str(token.empty() ? s.token : token).Int(last < 0 ? s.lastIn : last);
    s.c->Send(w);
    return s.c->Expect(op::kResumed);
  }
  std::string Metrics() const { return server_->MetricsText(); }
  static bool HasMetric(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
  }

  std::shared_ptr<LogCapture> log_ = std::make_shared<LogCapture>();
  std::unique_ptr<lf::rooms::RoomServer> server_;
};

TEST_F(ServerResume, ADroppedSeatComesBackWithWhatItMissedOnceAndInOrder) {
  Seat a, b;
  Pair(a, b);
  // Toward the one that drops: b reads the first call, acknowledges it, and drops
  // with two more on their way and two sent while it is away.
  for (const char* m : {"c1", "c2", "c3"}) Call(a, m);
  EXPECT_EQ(NextCall(b), "c1");
  Ack(b);
  // From the one that drops: its call just before the drop arrives (it is sent again on resume).
  Call(b, "b1");
  EXPECT_EQ(NextCall(a), "b1");
  b.c.reset();
  auto away = a.c->Expect(op::kPlayerAway);
  ASSERT_TRUE(away);
  EXPECT_EQ(away->Int(1), b.actor);
  EXPECT_EQ(away->Int(2), 30000);
  a.lastIn = away->Int(0);
  Call(a, "c4");
  Call(a, "c5");
  EXPECT_FALSE(a.c->Expect(op::kPlayerLeft, 300ms));

  auto resumed = Resume(b);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->Int(0), b.room);
  EXPECT_EQ(resumed->Int(1), b.actor);
  EXPECT_EQ(resumed->Int(4), 1);  // b1 arrived
  for (const char* m : {"c2", "c3", "c4", "c5"}) EXPECT_EQ(NextCall(b), m);
  // b sends b1 again (it cannot know it arrived before the drop) and b2: a gets b2 only.
  b.lastOut = 0;
  Call(b, "b1");
  Call(b, "b2");
  auto back = a.c->Expect(op::kPlayerBack);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Int(1), b.actor);
  a.lastIn = back->Int(0);
  EXPECT_EQ(NextCall(a), "b2");
  EXPECT_TRUE(a.c->Quiet());
  EXPECT_TRUE(b.c->Quiet());
  const std::string m = Metrics();
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_resumes_total 1")) << m;
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_seats_held 0")) << m;
}

TEST_F(ServerResume, TwoDropsInARowAndADropDuringTheReplayLoseNothing) {
  Seat a, b;
  Pair(a, b);
  for (const char* m : {"c1", "c2", "c3"}) Call(a, m);
  b.c.reset();
  ASSERT_TRUE(a.c->Expect(op::kPlayerAway));
  // The replay is sent, but this connection drops before reading any of it.
  ASSERT_TRUE(Resume(b));
  b.c.reset();
  ASSERT_TRUE(a.c->Expect(op::kPlayerAway));
  Call(a, "c4");
  // Nothing was acknowledged: the whole of it again, then the newer one.
  ASSERT_TRUE(Resume(b));
  for (const char* m : {"c1", "c2", "c3", "c4"}) EXPECT_EQ(NextCall(b), m);
  Ack(b);
  // A third drop after all of it arrived: nothing is sent twice.
  b.c.reset();
  ASSERT_TRUE(a.c->Expect(op::kPlayerAway));
  Call(a, "c5");
  ASSERT_TRUE(Resume(b));
  EXPECT_EQ(NextCall(b), "c5");
  EXPECT_TRUE(b.c->Quiet());
}

TEST_F(ServerResume, TheWindowsEndIsPlayerLeftAndTheTokenIsDeadAfterIt) {
  lf::rooms::ServerOptions o;
  o.resumeGraceMs = 300;
  server_.reset();
  Start(o);
  Seat a, b;
  Pair(a, b);
  b.c.reset();
  ASSERT_TRUE(a.c->Expect(op::kPlayerAway));
  auto left = a.c->Expect(op::kPlayerLeft, 3s);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Int(1), b.actor);
  EXPECT_FALSE(Resume(b));
  EXPECT_EQ(b.c->WaitClosed(), close_code::kResumeRefused);
  const std::string m = Metrics();
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_seats_expired_total 1")) << m;
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_resumes_refused_total 1")) << m;
}

TEST_F(ServerResume, WithNoWindowOrAnOldClientTheRoomHearsPlayerLeftAtOnce) {
  {
    // An old client: nothing numbered, no token, and a drop is a leave.
    auto a = Numbered();
    a->JoinOrCreate("old", TwoPlayerRoom());
    ASSERT_TRUE(a->Expect(op::kRoomJoined));
    RoomsTestClient old(server_->Port());
    old.Hello(kVersion);
    old.JoinOrCreate("old", TwoPlayerRoom());
    auto j = old.Expect(op::kRoomJoined);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->fields.size(), 9u);
    ASSERT_TRUE(a->Expect(op::kPlayerEntered));
    Writer w;
    w.Array(6).Int(op::kRpc).Int(j->Int(0)).Int(1).Int(1).Str("x").Array(0);
    a->Send(w);
    auto call = old.Expect(op::kRpcIn);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->fields.size(), 4u);  // [109, sender, viewId, method, [args]]
    EXPECT_EQ(call->Str(2), "x");
  }
  lf::rooms::ServerOptions o;
  o.resumeGraceMs = 0;
  server_.reset();
  Start(o);
  Seat a, b;
  Pair(a, b);
  b.c.reset();
  auto left = a.c->Expect(op::kPlayerLeft);
  ASSERT_TRUE(left);
  EXPECT_TRUE(a.c->Skipped().empty());  // no away report first
}

TEST_F(ServerResume, PastTheBoundOfWhatIsKeptTheSeatIsLost) {
  lf::rooms::ServerOptions o;
  o.resumeBufferBytes = 2048;
  server_.reset();
  Start(o);
  const std::string big(200, 'x');
  auto bigCall = [&](Seat& s) {
    Writer w;
    w.Array(6).Int(op::kRpc).Int(s.room).Int(++s.lastOut).Int(1).Str("m").Array(1).Str(big);
    s.c->Send(w);
  };
  {
    // Held: the room hears player-left long before the window ends.
    Seat a, b;
    Pair(a, b, "held");
    b.c.reset();
    ASSERT_TRUE(a.c->Expect(op::kPlayerAway));
    for (int i = 0; i < 12; ++i) bigCall(a);
    auto left = a.c->Expect(op::kPlayerLeft, 3s);
    ASSERT_TRUE(left);
    EXPECT_FALSE(Resume(b));
    EXPECT_EQ(b.c->WaitClosed(), close_code::kResumeRefused);
  }
  {
    // Connected but never acknowledging: closed, and the room hears it left.
    Seat a, b;
    Pair(a, b, "live");
    for (int i = 0; i < 12; ++i) bigCall(a);
    EXPECT_EQ(b.c->WaitClosed(), close_code::kSeatLost);
    ASSERT_TRUE(a.c->Expect(op::kPlayerLeft, 3s));
  }
  {
    // Acknowledging as it reads: never lost, though far more than the bound
    // goes through. b's call after each acknowledgement reaches a only once
    // the server has read that acknowledgement (one connection, in order), and
    // a sends on only then: a busy machine that leaves b's reads waiting while
    // a's calls still go out to it cannot run the acknowledgements late.
    Seat a, b;
    Pair(a, b, "acks");
    for (int i = 0; i < 40; ++i) {
      bigCall(a);
      const std::string got = NextCall(b);
      if (got != "m") {
        std::string skipped;
        for (const auto& m : b.c->Skipped()) skipped += " " + std::to_string(m.op);
        FAIL() << "call " << i << ": " << got << "; heard instead:" << skipped << "; closed with "
               << b.c->WaitClosed(100ms);
      }
      Ack(b);
      Call(b, "read");
      ASSERT_EQ(NextCall(a), "read") << "call " << i;
      Ack(a);
    }
    EXPECT_EQ(b.c->WaitClosed(300ms), 0) << "the seat that acknowledged was lost";
  }
  const std::string m = Metrics();
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_seats_lost_total 2")) << m;
}

// Relays into rooms whose members drop, resume, leave and come back, on four
// threads at once: while seated a member's queue is guarded by its room's
// lock, and every step in or out of a room hands it from one lock to the
// other under that room's lock, racing the relays it meets.
TEST_F(ServerResume, RelaysRacingDropsResumesAndLeavesKeepEveryMessageInOrder) {
  lf::rooms::ServerOptions o = Unthrottled();
  o.threads = 4;
  server_.reset();
  Start(o);
  constexpr int kPairs = 6, kRounds = 6, kBurst = 30;
  // Reads up to the next message of `want`: every numbered room message on
  // the way one after the one before, the calls' methods into `got`.
  auto upTo = [](Seat& s, int want, std::vector<std::string>& got) {
    while (auto m = s.c->Next()) {
      const bool numbered = m->op == op::kRpcIn || m->op == op::kPlayerEntered || m->op == op::kPlayerLeft ||
                            m->op == op::kPlayerAway || m->op == op::kPlayerBack || m->op == op::kRoomState;
      if (numbered) {
        EXPECT_EQ(m->Int(0), s.lastIn + 1) << "op " << m->op << " numbered out of order";
        s.lastIn = m->Int(0);
      }
      if (m->op == op::kRpcIn) got.push_back(m->Str(3));
      if (m->op == want) return true;
    }
    return false;
  };
  auto calls = [&](Seat& s, int n) {
    std::vector<std::string> got;
    while (static_cast<int>(got.size()) < n && upTo(s, op::kRpcIn, got)) {
    }
    return got;
  };
  auto burst = [](const std::string& tag, int from, int n) {
    std::vector<std::string> v;
    for (int i = from; i < from + n; ++i) v.push_back(tag + std::to_string(i));
    return v;
  };
  auto where = [](int pair, int round) { return "pair " + std::to_string(pair) + " round " + std::to_string(round); };
  auto play = [&](int pair) {
    const std::string room = "race" + std::to_string(pair);
    Seat a, b;
    Pair(a, b, room);
    for (int round = 0; round < kRounds; ++round) {
      const std::string at = "a" + std::to_string(round) + ".", bt = "b" + std::to_string(round) + ".";
      // a's calls race b's drop; b's resume has every one of them, once and in order.
      for (auto& m : burst(at, 0, kBurst)) Call(a, m);
      b.c.reset();
      std::vector<std::string> none;
      ASSERT_TRUE(upTo(a, op::kPlayerAway, none)) << where(pair, round);
      ASSERT_TRUE(Resume(b)) << where(pair, round);
      EXPECT_EQ(calls(b, kBurst), burst(at, 0, kBurst)) << where(pair, round);
      Ack(b);
      // The other way, while a acknowledges.
      for (auto& m : burst(bt, 0, kBurst)) Call(b, m);
      EXPECT_EQ(calls(a, kBurst), burst(bt, 0, kBurst)) << where(pair, round);
      Ack(a);
      // a's calls race b's leave and its coming back: what b has of them is in
      // order and never twice (before the leave in its old seat, after it in
      // its new one, numbered from 1), and what a sends once it has heard b
      // come back is all there.
      for (auto& m : burst(at, kBurst, kBurst)) Call(a, m);
      Writer leave;
      leave.Array(1).Int(op::kLeave);
      b.c->Send(leave);
      ASSERT_TRUE(b.c->Expect(op::kLobbyJoined)) << where(pair, round);
      std::vector<std::string> seen;
      for (auto& m : b.c->Skipped())
        if (m.op == op::kRpcIn) seen.push_back(m.Str(3));
      b.c->Skipped().clear();
      b.c->JoinOrCreate(room, TwoPlayerRoom());
      auto j = b.c->Expect(op::kRoomJoined);
      ASSERT_TRUE(j) << where(pair, round);
      for (auto& m : b.c->Skipped()) EXPECT_NE(m.op, op::kRpcIn) << "a call to a client in the lobby";
      b.c->Skipped().clear();
      b.room = j->Int(0);
      b.token = j->Str(9);
      b.lastIn = b.lastOut = 0;
      EXPECT_TRUE(upTo(a, op::kPlayerLeft, none) && upTo(a, op::kPlayerEntered, none)) << where(pair, round);
      EXPECT_TRUE(none.empty());
      for (auto& m : burst(at, 2 * kBurst, 3)) Call(a, m);
      const std::string last = at + std::to_string(2 * kBurst + 2);
      while ((seen.empty() || seen.back() != last) && upTo(b, op::kRpcIn, seen)) {
      }
      std::vector<int> idx;
      for (auto& m : seen) idx.push_back(std::stoi(m.substr(at.size())));
      EXPECT_TRUE(std::adjacent_find(idx.begin(), idx.end(), std::greater_equal<int>()) == idx.end())
          << "out of order or twice, " << where(pair, round);
      ASSERT_GE(idx.size(), 3u) << where(pair, round);
      EXPECT_EQ(std::vector<int>(idx.end() - 3, idx.end()), (std::vector<int>{2 * kBurst, 2 * kBurst + 1, 2 * kBurst + 2}));
      Ack(b);
    }
  };
  std::vector<std::thread> pairs;
  for (int p = 0; p < kPairs; ++p) pairs.emplace_back(play, p);
  for (auto& t : pairs) t.join();
  // Every seat was taken back, none lost, nothing left held.
  const std::string m = Metrics();
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_resumes_total " + std::to_string(kPairs * kRounds))) << m;
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_seats_lost_total 0")) << m;
}

class HostileResume : public ServerResume {};

TEST_F(HostileResume, TokensThatHoldNoSeatAreRefusedCountedAndNeverLogged) {
  Seat a, b;
  Pair(a, b);
  Seat x, y;
  Pair(x, y, "other");
  b.c.reset();
  ASSERT_TRUE(a.c->Expect(op::kPlayerAway));
  y.c.reset();
  ASSERT_TRUE(x.c->Expect(op::kPlayerAway));
  std::string wrongSecret = b.token;
  wrongSecret.back() = wrongSecret.back() == '0' ? '1' : '0';
  struct Case {
    const char* what;
    int64_t room;
    std::string token;
    int64_t last;
    int closeWith;
  };
  const Case cases[] = {
      {"a wrong secret", b.room, wrongSecret, 0, close_code::kResumeRefused},
      {"not a token", b.room, std::string(lf::rooms::kTokenChars, 'z'), 0, close_code::kResumeRefused},
      {"a seat that is not held (a's, connected)", a.room, a.token, 0, close_code::kResumeRefused},
      {"another room's held seat", b.room, y.token, 0, close_code::kResumeRefused},
      {"a sequence number never sent", b.room, b.token, 99, close_code::kSeqOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seat t;
    EXPECT_FALSE(Resume(t, c.room, c.token, c.last));
    EXPECT_EQ(t.c->WaitClosed(), c.closeWith);
  }
  // The honest seats are as they were: a still connected, b and y still held.
  Call(a, "still here");
  ASSERT_TRUE(Resume(b));
  EXPECT_EQ(NextCall(b), "still here");
  ASSERT_TRUE(Resume(y));
  const std::string m = Metrics();
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_resumes_refused_total 5")) << m;
  server_->Stop();
  const std::string logs = log_->Text();
  for (const std::string& t : {a.token, b.token, y.token, wrongSecret}) EXPECT_EQ(logs.find(t), std::string::npos);
  EXPECT_NE(logs.find("resume refused"), std::string::npos);
}

TEST_F(HostileResume, SequenceNumbersOutOfRangeCloseTheLiar) {
  struct Case {
    const char* what;
    bool ack;
    int64_t seq;
  };
  const Case cases[] = {
      {"a call that skips ahead", false, 5},
      {"a call numbered 0", false, 0},
      {"an acknowledgement of what was never sent", true, 1000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seat a, b;
    Pair(a, b, "seq" + std::to_string(n++));
    Writer w;
    if (c.ack) w.Array(2).Int(op::kAck).Int(c.seq);
    else w.Array(6).Int(op::kRpc).Int(b.room).Int(c.seq).Int(1).Str("m").Array(0);
    b.c->Send(w);
    auto err = b.c->Expect(op::kError);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Int(0), code::kSeqOutOfRange);
    EXPECT_EQ(b.c->WaitClosed(), close_code::kSeqOutOfRange);
    // Nothing of it was relayed; the liar's seat is held like any drop.
    auto next = a.c->Expect(op::kPlayerAway);
    ASSERT_TRUE(next);
    std::string skipped;
    for (const auto& m : a.c->Skipped()) skipped += " " + std::to_string(m.op);
    EXPECT_TRUE(a.c->Skipped().empty()) << "heard before the away:" << skipped;
  }
}

TEST_F(HostileResume, AResumeFloodIsSlowedAndTheHonestResumeStillWorks) {
  Seat a, b;
  Pair(a, b);
  b.c.reset();
  ASSERT_TRUE(a.c->Expect(op::kPlayerAway));
  // The seat's number is no secret; its secret is guessed, always wrongly.
  std::string guess = b.token;
  guess.back() = b.token.back() == '0' ? '1' : '0';
  int limited = 0;
  for (int i = 0; i < 30; ++i) {
    guess[40] = "0123456789abcdef"[i % 16];
    Seat t;
    t.c = Numbered("127.0.0.3");
    Writer w;
    w.Array(4).Int(op::kResume).Int(b.room).Str(guess).Int(0);
    t.c->Send(w);
    auto err = t.c->Expect(op::kError);
    ASSERT_TRUE(err) << "try " << i;  // the reply comes before the close, whatever was being written
    if (err->Int(0) == code::kRateLimited) ++limited;
    EXPECT_NE(t.c->WaitClosed(), 0);
  }
  EXPECT_GT(limited, 0);
  // From its own address, the seat's owner takes it back; a never noticed the flood.
  ASSERT_TRUE(Resume(b, -1, "", -1, "127.0.0.2"));
  ASSERT_TRUE(a.c->Expect(op::kPlayerBack));
  Call(a, "after");
  EXPECT_EQ(NextCall(b), "after");
}

}  // namespace
}  // namespace lf::test
