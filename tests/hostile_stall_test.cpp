// A modified copy that completes the start and then never moves on its turn,
// its connection alive (or dropped and held): the room server's referee
// keeps the turn's time, and past the turn time and its slack it removes the
// staller as for its third illegal call, so the honest copy wins as for a
// leave instead of waiting for ever. Honest copies at every legal pace (a
// placement in the last instant, the game's own time-out pass, a drop and a
// resume mid-turn) are never removed, and an honest pair plays a whole match
// beside a staller's room.
//
// The server's clock here is the test's: bare clients set it call by call,
// and the game copies' fixed-step clock drives it (a call on its way between
// the copies costs no time, as on a quick network).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "match/RoomView.h"
#include "platform/SettingsStore.h"
#include "server/RoomServer.h"
#include "tests/support/CutProxy.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/RoomsTestClient.h"
#include "tests/support/TwoCopies.h"

namespace {

using namespace std::chrono_literals;
using Common::Const;
using lf::rooms::Writer;
using lf::test::RoomsTestClient;
using lf::test::ServerMsg;
namespace op = lf::rooms::op;
namespace code = lf::rooms::code;
namespace close_code = lf::rooms::close_code;
using Ms = std::chrono::milliseconds;

constexpr const char* kVersion = "v1.0.0";
constexpr int M = Const::MASTER;
constexpr int G = Const::GUEST;

// The server's time, as the test sets it. Every read is counted: with no
// call on its way, the referee reads it once a tick.
class TestClock {
 public:
  std::chrono::steady_clock::time_point Now() {
    reads_.fetch_add(1);
    return base_ + std::chrono::nanoseconds(ns_.load());
  }
  void Set(std::chrono::nanoseconds since) { ns_.store(since.count()); }
  std::chrono::nanoseconds Since() const { return std::chrono::nanoseconds(ns_.load()); }
  // Until the server has looked at the time `n` more times (a tick that saw it has ended).
  bool Seen(int n = 2) {
    const uint64_t want = reads_.load() + static_cast<uint64_t>(n);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (reads_.load() < want && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return reads_.load() >= want;
  }

 private:
  const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> ns_{0};
  std::atomic<uint64_t> reads_{0};
};

std::string Grid(std::initializer_list<std::pair<int, int>> cells, int side) {
  std::string g(256, '\0');
  for (auto [r, c] : cells) g[static_cast<size_t>((r * 8 + c) * 4 + 3)] = static_cast<char>(side);
  return g;
}

// A member speaking the resuming protocol: its room, seat and numbering.
struct Seat {
  std::unique_ptr<RoomsTestClient> c;
  int64_t room = 0;
  int actor = 0;
  int side = 0;
  std::string token;
  int64_t lastOut = 0;
};

class StallRooms : public ::testing::Test {
 public:
  // `steady`: the server's own clock, with a turn of turnMs and no slack.
  void Start(int graceMs = 30000, bool steady = false, int turnMs = 0) {
    lf::rooms::ServerOptions o;
    o.listen = "127.0.0.1:0";
    o.resumeGraceMs = graceMs;
    o.stopGraceMs = 100;  // the bare clients answer no close
    if (steady) {
      o.turnTimeoutMs = turnMs;
      o.turnSlackMs = 0;
    } else {
      o.refereeClock = [c = clock_] { return c->Now(); };
    }
    log_ = std::make_shared<lf::test::LogCapture>();
    o.logger = std::make_shared<spdlog::logger>("rooms-test", log_);
    server_ = std::make_unique<lf::rooms::RoomServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(err)) << err;
  }
  void TearDown() override { server_.reset(); }

  std::unique_ptr<RoomsTestClient> Connect() {
    auto c = std::make_unique<RoomsTestClient>(server_->Port());
    EXPECT_TRUE(c->Connected());
    c->Hello(kVersion, lf::rooms::kResumeProtocolVersion);
    EXPECT_TRUE(c->Expect(op::kLobbyJoined));
    return c;
  }
  Seat Enter(const std::string& name, int side) {
    Seat s;
    s.c = Connect();
    s.side = side;
    s.c->JoinOrCreate(name, lf::test::TwoPlayerRoom(false));
    auto j = s.c->Expect(op::kRoomJoined);
    EXPECT_TRUE(j);
    if (!j) return s;
    s.room = j->Int(0);
    s.actor = static_cast<int>(j->Int(2));
    s.token = j->Str(9);
    return s;
  }
  // The master (side 1) and the guest of one room.
  void Pair(Seat& master, Seat& guest, const std::string& name = "stallroom") {
    master = Enter(name, M);
    guest = Enter(name, G);
    ASSERT_TRUE(master.c->Expect(op::kPlayerEntered));
  }
  // A call of the match, at the server's time `at`; the other member hears it.
  static void Call(Seat& from, Seat& to, TestClock& clock, Ms at, const std::string& method, const std::string& args,
                   uint32_t n) {
    clock.Set(at);
    Writer w;
    w.Array(6).Int(op::kRpc).Int(from.room).Int(++from.lastOut).Int(1).Str(method).Array(n).Raw(args.data(),
                                                                                              args.size());
    ASSERT_TRUE(from.c->Send(w));
    auto in = to.c->Expect(op::kRpcIn);
    ASSERT_TRUE(in) << method << " was not relayed";
    EXPECT_EQ(in->Str(3), method);
  }
  static std::string Side(int side) {
    Writer a;
    a.Int(side);
    return a.Take();
  }
  void Begin(Seat& master, Seat& guest, Ms at) { Call(master, guest, *clock_, at, "GameStart", "", 0); }
  void Pass(Seat& from, Seat& to, Ms at) { Call(from, to, *clock_, at, "TurnChange", Side(from.side), 1); }
  void Place(Seat& from, Seat& to, Ms at, std::initializer_list<std::pair<int, int>> cells) {
    Writer a;
    a.Ext(67, Grid(cells, from.side)).Int(from.side);
    Call(from, to, *clock_, at, "UpdateBlock", a.Take(), 2);
  }
  // The server's time is `at` and a tick has looked at it.
  void At(Ms at) {
    clock_->Set(at);
    ASSERT_TRUE(clock_->Seen());
  }
  // Nothing of a removal has reached `s` (read for a moment), nor was skipped on the way.
  static bool StillIn(Seat& s) {
    if (s.c && s.c->Expect(op::kPlayerLeft, 300ms)) return false;
    if (s.c && !s.c->Connected()) return false;
    for (const ServerMsg& m : s.c ? s.c->Skipped() : std::vector<ServerMsg>{})
      if (m.op == op::kPlayerLeft || (m.op == op::kError && m.Int(0) == code::kRemoved)) return false;
    return !s.c || s.c->WaitClosed(1ms) == 0;
  }
  // The staller is told it was removed and closed; the other hears it left.
  void ExpectRemoved(Seat& staller, Seat& other) {
    if (staller.c) {
      auto err = staller.c->Expect(op::kError);
      ASSERT_TRUE(err) << "the staller was not removed";
      EXPECT_EQ(err->Int(0), code::kRemoved);
      EXPECT_EQ(staller.c->WaitClosed(), close_code::kPolicy);
    }
    auto left = other.c->Expect(op::kPlayerLeft);
    ASSERT_TRUE(left) << "the honest member never heard that the staller left";
    EXPECT_EQ(left->Int(1), staller.actor);
  }
  std::string Metrics() const { return server_->MetricsText(); }
  static bool HasMetric(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
  }

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<lf::test::LogCapture> log_ = std::make_shared<lf::test::LogCapture>();
  std::unique_ptr<lf::rooms::RoomServer> server_;
};

constexpr Ms kAllowance{30000 + 10000};  // the game's turn and the default slack

TEST(StallDefaults, TheClockAllowsTheGamesTurnAndTenSecondsOfSlack) {
  const lf::rooms::ServerOptions o;
  EXPECT_EQ(o.turnTimeoutMs, static_cast<int>(Const::TURN_TIME * 1000));
  EXPECT_EQ(o.turnTimeoutMs + o.turnSlackMs, kAllowance.count());
}

// Where the staller stops, and when its time runs out.
struct Stall {
  const char* what;
  bool masterStalls;
  std::function<void(StallRooms&, Seat& master, Seat& guest)> moves;  // the honest part, from time 0
  Ms deadline;
};

TEST_F(StallRooms, AStallerIsRemovedWhenItsTimeRunsOutAndTheOtherHearsItLeft) {
  const std::vector<Stall> stalls = {
      {"the master never moves after the start", true,
       [](StallRooms& t, Seat& m, Seat& g) { t.Begin(m, g, 0ms); }, kAllowance},
      {"the guest never moves after the master passes", false,
       [](StallRooms& t, Seat& m, Seat& g) {
         t.Begin(m, g, 0ms);
         t.Pass(m, g, 5000ms);
       },
       5000ms + kAllowance},
      {"the master places late and never ends its turn", true,
       [](StallRooms& t, Seat& m, Seat& g) {
         t.Begin(m, g, 0ms);
         t.Place(m, g, 39000ms, {{0, 3}});
       },
       39000ms + kAllowance},
      {"the guest places and never ends the turn", false,
       [](StallRooms& t, Seat& m, Seat& g) {
         t.Begin(m, g, 0ms);
         t.Pass(m, g, 1000ms);
         t.Place(g, m, 2000ms, {{0, 0}});
       },
       2000ms + kAllowance},
  };
  for (const Stall& k : stalls) {
    SCOPED_TRACE(k.what);
    clock_->Set(0ms);
    Start();
    Seat master, guest;
    Pair(master, guest);
    k.moves(*this, master, guest);
    Seat& staller = k.masterStalls ? master : guest;
    Seat& honest = k.masterStalls ? guest : master;
    // A millisecond before its deadline it is still in the room.
    At(k.deadline - 1ms);
    EXPECT_TRUE(StillIn(honest));
    EXPECT_TRUE(StillIn(staller));
    At(k.deadline);
    ExpectRemoved(staller, honest);
    const std::string m = Metrics();
    EXPECT_TRUE(HasMetric(m, "linefront_rooms_referee_stalls_total 1")) << m;
    EXPECT_TRUE(HasMetric(m, "linefront_rooms_referee_removed_total 0")) << m;
    // One line, naming the room by its hash only.
    const std::string line = "removed by the referee: its turn's time ran out (40000 ms)";
    EXPECT_TRUE(log_->WaitFor(line, 5000ms));
    const std::string logs = log_->Text();
    const size_t at = logs.find(line);
    ASSERT_NE(at, std::string::npos) << logs;
    EXPECT_EQ(logs.find("removed by the referee", at + 1), std::string::npos) << logs;
    EXPECT_EQ(logs.find("stallroom"), std::string::npos) << logs;
    server_.reset();
  }
}

TEST_F(StallRooms, AHeldStallerKeepsItsDeadlineAndIsRemovedBeforeItsWindowEnds) {
  Start(/*graceMs=*/600000);
  Seat master, guest;
  Pair(master, guest);
  Begin(master, guest, 0ms);
  Pass(master, guest, 2000ms);
  // The guest's connection drops in its turn: held, the master hears it is away.
  clock_->Set(10000ms);
  guest.c.reset();
  ASSERT_TRUE(master.c->Expect(op::kPlayerAway));
  At(2000ms + kAllowance - 1ms);
  EXPECT_TRUE(StillIn(master));
  At(2000ms + kAllowance);
  ExpectRemoved(guest, master);
  const std::string m = Metrics();
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_referee_stalls_total 1")) << m;
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_seats_held 0")) << m;
  EXPECT_TRUE(HasMetric(m, "linefront_rooms_seats_expired_total 0")) << m;
  // Its seat went with it: the token takes nothing back.
  guest.c = Connect();
  Writer w;
  w.Array(4).Int(op::kResume).Int(guest.room).Str(guest.token).Int(0);
  guest.c->Send(w);
  EXPECT_FALSE(guest.c->Expect(op::kResumed, 1s));
  EXPECT_EQ(guest.c->WaitClosed(), close_code::kResumeRefused);
}

// The server's own clock, with a short turn: the staller goes all the same.
TEST_F(StallRooms, OnTheSteadyClockAShortTurnRemovesTheStallerToo) {
  Start(30000, /*steady=*/true, /*turnMs=*/200);
  Seat master, guest;
  Pair(master, guest);
  Begin(master, guest, 0ms);
  ExpectRemoved(master, guest);
  EXPECT_TRUE(log_->WaitFor("its turn's time ran out (200 ms)", 5000ms)) << log_->Text();
}

// Honest paces at the edges of the clock: each call comes before the deadline
// the one before it set, and nobody is removed, however late each turn ends.
struct Pace {
  const char* what;
  std::function<void(StallRooms&, Seat& master, Seat& guest)> play;
};

TEST_F(StallRooms, CallsInTimeAtEveryPaceKeepBothMembers) {
  const Ms last = kAllowance - 1ms;
  const std::vector<Pace> paces = {
      {"passes in the last millisecond, turn after turn",
       [last](StallRooms& t, Seat& m, Seat& g) {
         t.Begin(m, g, 0ms);
         t.Pass(m, g, last);
         t.Pass(g, m, 2 * last);
         t.Pass(m, g, 3 * last);
       }},
      {"a placement in the last millisecond; its turn change after the turn's first deadline",
       [last](StallRooms& t, Seat& m, Seat& g) {
         t.Begin(m, g, 0ms);
         t.Place(m, g, last, {{0, 0}});
         t.Pass(m, g, last + 6000ms);
         t.Place(g, m, last + 6000ms + last, {{0, 7}});
         t.Pass(g, m, 2 * last + 6000ms + last);
       }},
      {"a start long after the room filled",
       [last](StallRooms& t, Seat& m, Seat& g) {
         t.At(5 * kAllowance);
         t.Begin(m, g, 5 * kAllowance);
         t.Pass(m, g, 5 * kAllowance + last);
       }},
      {"a drop and a resume in the mover's turn, then its pass in the last millisecond",
       [last](StallRooms& t, Seat& m, Seat& g) {
         t.Begin(m, g, 0ms);
         t.clock_->Set(5000ms);
         m.c.reset();
         ASSERT_TRUE(g.c->Expect(op::kPlayerAway));
         t.At(20000ms);
         m.c = t.Connect();
         Writer w;
         w.Array(4).Int(op::kResume).Int(m.room).Str(m.token).Int(0);
         m.c->Send(w);
         ASSERT_TRUE(m.c->Expect(op::kResumed));
         ASSERT_TRUE(g.c->Expect(op::kPlayerBack));
         t.Pass(m, g, last);
       }},
  };
  for (const Pace& k : paces) {
    SCOPED_TRACE(k.what);
    clock_->Set(0ms);
    Start();
    Seat master, guest;
    Pair(master, guest);
    k.play(*this, master, guest);
    // The last call's deadline has not come: both are still in the room.
    At(std::chrono::duration_cast<Ms>(clock_->Since()) + kAllowance - 1ms);
    EXPECT_TRUE(StillIn(master));
    EXPECT_TRUE(StillIn(guest));
    EXPECT_TRUE(HasMetric(Metrics(), "linefront_rooms_referee_stalls_total 0")) << Metrics();
    server_.reset();
  }
}

// --- game copies ---------------------------------------------------------------------------

BoardGrid Cells(std::initializer_list<std::pair<int, int>> cells, int v) {
  BoardGrid g = Common::MakeGrid();
  for (auto [r, c] : cells) g[r][c] = v;
  return g;
}

// The server's time follows the copies' fixed-step clock, except while a game
// call is on its way from one copy to the other: the copies and the server
// then agree on the time, as on a quick network, however busy the machine.
class FollowedClock {
 public:
  explicit FollowedClock(TestClock& clock) : clock_(clock) {}
  // Watches both copies' calls (once both have their match controller).
  void Attach(TwoCopies& tc) {
    for (int i = 0; i < 2; ++i) {
      lf::App& app = i == 0 ? tc.A() : tc.B();
      ClientOf(app)->RoomView()->SetObserver([this, i](const RoomView::Call& c) {
        (c.fromSelf ? sent_[i] : got_[i]) += 1;
        if (c.fromSelf) return;
        if (c.method == "GameStart") startedAt_ = now_;
        if (c.method == "TurnChange" && firstTurnChangeAt_.count() < 0) firstTurnChangeAt_ = now_;
      });
    }
    last_ = tc.A().clock().Time();
  }
  void Detach(TwoCopies& tc) {
    for (lf::App* app : {&tc.A(), &tc.B()})
      if (ClientManager* cm = ClientOf(*app))
        if (RoomView* v = cm->RoomView()) v->SetObserver({});
  }
  // After a frame: the time the copies' clock moved on, unless a call is on its way.
  void Follow(TwoCopies& tc) {
    const double t = tc.A().clock().Time();
    if (sent_[0] == got_[1] && sent_[1] == got_[0]) now_ += std::chrono::duration<double>(t - last_);
    last_ = t;
    clock_.Set(std::chrono::duration_cast<std::chrono::nanoseconds>(now_));
  }
  // Steps the copies until pred(), the server's time following.
  bool Run(TwoCopies& tc, const std::function<bool()>& pred, double seconds = 120) {
    return tc.StepUntilFor([&] {
      Follow(tc);
      return pred();
    }, seconds);
  }
  std::chrono::duration<double> Now() const { return now_; }
  // When the guest heard the start (the server relayed it then).
  std::chrono::duration<double> StartedAt() const { return startedAt_; }
  std::chrono::duration<double> FirstTurnChangeAt() const { return firstTurnChangeAt_; }

 private:
  TestClock& clock_;
  int sent_[2] = {0, 0}, got_[2] = {0, 0};
  double last_ = 0;
  std::chrono::duration<double> now_{1.0}, startedAt_{-1.0}, firstTurnChangeAt_{-1.0};
};

// Both copies agree whose turn it is, no line check or capture is due, both clocks run.
bool Settled(TwoCopies& tc) {
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  return a && b && !a->CallPending("AreaUpdateCheck") && !b->CallPending("AreaUpdateCheck") &&
         a->TurnFlg() == b->TurnFlg() && !a->DeleteNowFlg() && !b->DeleteNowFlg() && a->TimeLimitRunning() &&
         b->TimeLimitRunning();
}

bool Removed(lf::App& app) {
  MainManager* m = MainOf(app);
  return m && m->PopupView()->OpenFlg() && m->PopupView()->_popupText->text == PopupView::kExitMessage;
}

class StallCopies : public ::testing::Test {
 public:
  void SetUp() override {
    lf::rooms::ServerOptions o;
    o.listen = "127.0.0.1:0";
    o.idleTimeoutMs = 60000;  // bare clients beside the copies read only when asked
    o.stopGraceMs = 100;
    o.refereeClock = [c = clock_] { return c->Now(); };
    o.logger = std::make_shared<spdlog::logger>("rooms-test", log_);
    server_ = std::make_unique<lf::rooms::RoomServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(err)) << err;
    proxy_ = std::make_unique<lf::test::CutProxy>(server_->Port());
  }
  void TearDown() override {
    proxy_.reset();
    server_.reset();
  }
  TwoCopiesOptions Options() const {
    TwoCopiesOptions o;
    o.server = "ws://127.0.0.1:" + std::to_string(server_->Port());
    o.serverB = "ws://127.0.0.1:" + std::to_string(proxy_->Port());
    return o;
  }
  // Both matches built and the master's first turn running, the server's time following.
  bool Meet(TwoCopies& tc, FollowedClock& fc) {
    if (!tc.StepUntilFor([&] { return ClientOf(tc.A()) && ClientOf(tc.B()); }, 60)) return false;
    fc.Attach(tc);
    return fc.Run(tc, [&] { return ClientOf(tc.A())->InitFlg() && ClientOf(tc.B())->InitFlg() && Settled(tc); }, 60) &&
           tc.A().rooms().IsMasterClient();
  }
  uint64_t Stalls() const {
    const std::string m = server_->MetricsText();
    const std::string name = "\nlinefront_rooms_referee_stalls_total ";
    const size_t at = m.find(name);
    return at == std::string::npos ? ~0ull : std::stoull(m.substr(at + name.size()));
  }

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<lf::test::LogCapture> log_ = std::make_shared<lf::test::LogCapture>();
  std::unique_ptr<lf::rooms::RoomServer> server_;
  std::unique_ptr<lf::test::CutProxy> proxy_;
};

// The master's copy starts the match and then never moves: its clock is
// stopped each frame, so it never passes. The honest guest is told that it
// left and wins as for a leave, no sooner than the allowance after the start.
TEST_F(StallCopies, AStallingCopyIsRemovedAndTheHonestOneWinsAsForALeave) {
  TwoCopies tc(Options());
  FollowedClock fc(*clock_);
  ASSERT_TRUE(Meet(tc, fc));
  const std::string rateBefore = tc.B().store().GetString(Const::PLAYER_RATE_KEY, "1500");
  ASSERT_TRUE(fc.Run(tc, [&] {
    if (ClientManager* a = ClientOf(tc.A())) a->StopTimeLimitRoutine();
    return Removed(tc.B());
  })) << "the honest copy never heard that the staller was removed";
  const double removedAfter = (fc.Now() - fc.StartedAt()).count();
  RecordProperty("staller_removed_after_ms", static_cast<int>(removedAfter * 1000));
  EXPECT_GE(removedAfter, std::chrono::duration<double>(kAllowance).count());
  EXPECT_TRUE(tc.StepUntilFor([&] { return !tc.A().rooms().InRoom(); }, 10)) << "the staller is still in the room";
  EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), std::to_string(std::stoi(rateBefore) + 15));
  EXPECT_FALSE(ClientOf(tc.B())->GameEndFlg());
  EXPECT_EQ(Stalls(), 1u);
  fc.Detach(tc);
}

// The real game at its own paces against the default clock: nobody is removed.
struct GamePace {
  const char* what;
  // From the master's first turn; false when the match did not go as planned.
  std::function<bool(TwoCopies&, FollowedClock&, lf::test::CutProxy&)> play;
};

TEST_F(StallCopies, HonestCopiesAtTheGamesOwnPacesAreNeverRemoved) {
  const std::vector<GamePace> paces = {
      {"each side lets its clock run out and the game passes for it",
       [](TwoCopies& tc, FollowedClock& fc, lf::test::CutProxy&) {
         ClientManager* a = ClientOf(tc.A());
         ClientManager* b = ClientOf(tc.B());
         if (!fc.Run(tc, [&] { return Settled(tc) && b->CheckNowTurn(); })) return false;
         // How much of the allowance the game's own time-out pass took.
         ::testing::Test::RecordProperty("timeout_pass_after_ms",
                                         static_cast<int>((fc.FirstTurnChangeAt() - fc.StartedAt()).count() * 1000));
         return fc.Run(tc, [&] { return Settled(tc) && a->CheckNowTurn(); }) && a->TurnCnt() == 2;
       }},
      {"a placement in the last tenth of a second whose line clear ends the turn",
       [](TwoCopies& tc, FollowedClock& fc, lf::test::CutProxy&) {
         ClientManager* a = ClientOf(tc.A());
         ClientManager* b = ClientOf(tc.B());
         a->UpdateBlockList(Cells({{0, 0}, {0, 1}, {0, 2}, {0, 3}}, M));
         if (!fc.Run(tc, [&] { return Settled(tc) && b->CheckNowTurn(); })) return false;
         b->PassTurn();
         if (!fc.Run(tc, [&] { return Settled(tc) && a->CheckNowTurn(); })) return false;
         if (!fc.Run(tc, [&] { return a->TimeLimitRunning() && a->TurnTimeLimit() < 0.1f; })) return false;
         a->UpdateBlockList(Cells({{0, 4}, {0, 5}, {0, 6}, {0, 7}}, M));
         return fc.Run(tc, [&] { return Settled(tc) && b->CheckNowTurn(); }) && a->TerritoryLineNum() == 5;
       }},
      {"the mover's connection drops mid-turn and is taken back; then its clock runs out",
       [](TwoCopies& tc, FollowedClock& fc, lf::test::CutProxy& proxy) {
         ClientManager* a = ClientOf(tc.A());
         ClientManager* b = ClientOf(tc.B());
         a->PassTurn();
         if (!fc.Run(tc, [&] { return Settled(tc) && b->CheckNowTurn() && b->TurnTimeLimit() < 20; })) return false;
         proxy.Cut(true);
         if (!fc.Run(tc, [&] { return tc.A().rooms().Reconnecting().opponent; })) return false;
         proxy.Light();
         if (!fc.Run(tc, [&] { return !tc.A().rooms().Reconnecting().opponent && !tc.B().rooms().Reconnecting().self; }))
           return false;
         return fc.Run(tc, [&] { return Settled(tc) && a->CheckNowTurn(); }) && b->TurnCnt() == 2;
       }},
  };
  for (const GamePace& k : paces) {
    SCOPED_TRACE(k.what);
    TwoCopies tc(Options());
    FollowedClock fc(*clock_);
    ASSERT_TRUE(Meet(tc, fc));
    ASSERT_TRUE(k.play(tc, fc, *proxy_));
    // The server has looked at the time since.
    EXPECT_TRUE(clock_->Seen());
    tc.StepUntilFor([] { return false; }, 0.3);
    EXPECT_FALSE(Removed(tc.A()));
    EXPECT_FALSE(Removed(tc.B()));
    EXPECT_TRUE(tc.A().rooms().InRoom());
    EXPECT_TRUE(tc.B().rooms().InRoom());
    EXPECT_EQ(Stalls(), 0u);
    fc.Detach(tc);
  }
}

// Bare clients' rooms whose master starts the match and stalls, made again
// and again while an honest pair plays a whole match: every staller is
// removed, and the honest match ends as the rules give it.
TEST_F(StallCopies, HonestCopiesPlayAWholeMatchWhileStallersAreRemoved) {
  struct StalledRoom {
    std::unique_ptr<RoomsTestClient> master, guest;
  };
  std::vector<StalledRoom> stalled;
  auto stall = [&] {
    const std::string name = "stall-" + std::to_string(stalled.size());
    StalledRoom r;
    int64_t room = -1;
    for (auto* c : {&r.master, &r.guest}) {
      *c = std::make_unique<RoomsTestClient>(server_->Port());
      (*c)->Hello(kVersion);
      (*c)->JoinOrCreate(name, lf::test::TwoPlayerRoom(false));
      auto j = (*c)->Expect(op::kRoomJoined);
      ASSERT_TRUE(j);
      room = j->Int(0);
    }
    ASSERT_TRUE(r.master->Expect(op::kPlayerEntered));
    r.master->Rpc(room, 1, "GameStart", "", 0);
    ASSERT_TRUE(r.guest->Expect(op::kRpcIn));
    stalled.push_back(std::move(r));
  };

  TwoCopies tc(Options());
  FollowedClock fc(*clock_);
  ASSERT_TRUE(Meet(tc, fc));
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  // A placement each, then passes until the turn limit: four rows each, a draw.
  a->UpdateBlockList(Cells({{0, 3}}, M));
  ASSERT_TRUE(fc.Run(tc, [&] { return Settled(tc) && b->CheckNowTurn(); }));
  stall();
  b->UpdateBlockList(Cells({{0, 3}, {1, 3}, {2, 3}}, G));
  ASSERT_TRUE(fc.Run(tc, [&] { return Settled(tc) && a->CheckNowTurn(); }));
  for (int turn = 0; !a->GameEndFlg(); ++turn) {
    if (turn % 8 == 0) stall();
    ClientManager* mover = a->CheckNowTurn() ? a : b;
    mover->PassTurn();
    ASSERT_TRUE(fc.Run(tc, [&] { return a->GameEndFlg() || (Settled(tc) && !mover->CheckNowTurn()); }));
  }
  ASSERT_TRUE(fc.Run(tc, [&] { return a->GameEndFlg() && b->GameEndFlg(); }));
  EXPECT_EQ(MainOf(tc.A())->VictoryView()->_victoryText->text, "Draw");
  EXPECT_EQ(MainOf(tc.B())->VictoryView()->_victoryText->text, "Draw");
  fc.Detach(tc);
  // The last staller's time runs out too.
  clock_->Set(std::chrono::duration_cast<std::chrono::nanoseconds>(fc.Now()) + kAllowance);
  for (StalledRoom& r : stalled) {
    auto err = r.master->Expect(op::kError);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Int(0), code::kRemoved);
    EXPECT_EQ(r.master->WaitClosed(), close_code::kPolicy);
    EXPECT_TRUE(r.guest->Expect(op::kPlayerLeft));
  }
  EXPECT_EQ(Stalls(), stalled.size());
  EXPECT_EQ(server_->Stats().refereeDropped, 0u);
}

}  // namespace
