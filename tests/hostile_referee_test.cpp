// A modified copy that sends calls the rules do not allow. The room server's
// referee drops each one instead of relaying it, counts it by reason and
// removes the sender after its third; the honest copy then wins as when an
// opponent leaves. Without the referee (the in-memory service) the honest
// copy's own check ignores the same calls. Either way the honest store only
// ever holds a result the rules give.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <spdlog/spdlog.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "match/RoomView.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "server/Referee.h"
#include "server/RoomServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/RefereeWatch.h"
#include "tests/support/RoomsTestClient.h"

namespace {

using Common::Const;
namespace op = lf::rooms::op;
namespace code = lf::rooms::code;

constexpr int M = Const::MASTER;

BoardGrid Cells(std::initializer_list<std::pair<int, int>> cells, int v = M) {
  BoardGrid g = Common::MakeGrid();
  for (auto [r, c] : cells) g[r][c] = v;
  return g;
}

BoardGrid RowZero(int v) {
  BoardGrid g = Common::MakeGrid();
  for (int c = 0; c < 8; ++c) g[0][c] = v;
  return g;
}

// The hostile copy: the real game client whose player also sends, through the
// same room service, calls no honest copy makes. Its honest moves go through
// the match controller as a player's would.
class HostileCopy {
 public:
  explicit HostileCopy(lf::App& app) : app_(app) {}
  ClientManager* Cm() { return ClientOf(app_); }
  // A crafted call. It runs on this copy too; the line check that a placement
  // would schedule here is not made (a cheat makes its own calls).
  void Send(const std::string& method, const lf::Args& args) {
    app_.rooms().Rpc(Cm()->RoomView()->viewId, method, args);
    Cm()->CancelCall("AreaUpdateCheck");
  }
  // A placement the rules allow; its own line check follows as usual.
  void Place(const BoardGrid& g) { Cm()->UpdateBlockList(g); }
  // A placement whose line check this copy will never make.
  void PlaceAndSkipTheCheck(const BoardGrid& g) {
    Cm()->UpdateBlockList(g);
    Cm()->CancelCall("AreaUpdateCheck");
  }
  void Pass() { Cm()->PassTurn(); }

 private:
  lf::App& app_;
};

// Both copies agree whose turn it is, no line check or capture is due, both clocks run.
bool Settled(TwoCopies& tc) {
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  return a && b && !a->CallPending("AreaUpdateCheck") && a->TurnFlg() == b->TurnFlg() && !a->DeleteNowFlg() &&
         !b->DeleteNowFlg() && a->TimeLimitRunning() && b->TimeLimitRunning();
}

struct Cheat {
  const char* what;
  const char* reason;  // the referee's metric label
  // Honest moves first (the hostile copy is the master, A); false when they did not go through.
  std::function<bool(TwoCopies&, HostileCopy&)> prelude;
  std::function<void(HostileCopy&)> cheat;
};

// Two honest turns of the master fill its row 0 (the guest passes in between);
// the second placement's line check is left to the cheat.
bool RowZeroFull(TwoCopies& tc, HostileCopy& h) {
  h.Place(Cells({{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  if (!tc.StepUntilFor([&] { return Settled(tc) && ClientOf(tc.B())->CheckNowTurn(); }, 30)) return false;
  ClientOf(tc.B())->PassTurn();
  if (!tc.StepUntilFor([&] { return Settled(tc) && h.Cm()->CheckNowTurn(); }, 30)) return false;
  h.PlaceAndSkipTheCheck(Cells({{0, 4}, {0, 5}, {0, 6}, {0, 7}}));
  return tc.StepUntilFor([&] { return probe::Blocks(tc.B())[7] == std::vector<int>(8, M); }, 30);
}

bool NoPrelude(TwoCopies&, HostileCopy&) { return true; }

std::vector<Cheat> Cheats() {
  BoardGrid ten = RowZero(M);
  ten[1][0] = ten[1][1] = M;
  BoardGrid owners5 = Common::MakeGrid(Const::GUEST);
  for (int r = 0; r < 5; ++r) owners5[r].assign(8, M);
  return {
      {"a placement far from the own blocks", "outside_area", NoPrelude,
       [](HostileCopy& h) { h.Send("UpdateBlock", {Cells({{5, 5}}), int32_t{M}}); }},
      {"ten squares at once", "not_a_piece", NoPrelude,
       [ten](HostileCopy& h) { h.Send("UpdateBlock", {ten, int32_t{M}}); }},
      {"a placement on a taken cell", "cell_taken",
       [](TwoCopies& tc, HostileCopy& h) {
         h.Place(Cells({{0, 0}}));
         if (!tc.StepUntilFor([&] { return Settled(tc) && ClientOf(tc.B())->CheckNowTurn(); }, 30)) return false;
         ClientOf(tc.B())->PassTurn();
         return tc.StepUntilFor([&] { return Settled(tc) && h.Cm()->CheckNowTurn(); }, 30);
       },
       [](HostileCopy& h) { h.Send("UpdateBlock", {Cells({{0, 0}}), int32_t{M}}); }},
      {"a turn change that skips the line check", "lines_not_cleared", RowZeroFull,
       [](HostileCopy& h) { h.Send("TurnChange", {int32_t{M}}); }},
      {"an owner grid that takes the whole board", "wrong_owner_grid", RowZeroFull,
       [](HostileCopy& h) { h.Send("DeleteBlock", {RowZero(1), Common::MakeGrid(M), int32_t{M}, int32_t{1}}); }},
      {"a line count that does not match", "wrong_line_count", RowZeroFull,
       [owners5](HostileCopy& h) { h.Send("DeleteBlock", {RowZero(1), owners5, int32_t{M}, int32_t{2}}); }},
      {"a turn change out of turn", "not_your_turn",
       [](TwoCopies& tc, HostileCopy& h) {
         h.Pass();
         return tc.StepUntilFor([&] { return Settled(tc) && ClientOf(tc.B())->CheckNowTurn(); }, 30);
       },
       [](HostileCopy& h) { h.Send("TurnChange", {int32_t{M}}); }},
      {"a win on the first turn", "wrong_result", NoPrelude,
       [](HostileCopy& h) { h.Send("GameEnd", {int32_t{M}, false}); }},
  };
}

struct Snapshot {
  BoardGrid blocks, owners;
  int turnFlg, turnCnt, lines;
  bool ended;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(lf::App& app) {
  ClientManager* cm = ClientOf(app);
  return {probe::Blocks(app), probe::Owners(app), cm->TurnFlg(), cm->TurnCnt(), cm->TerritoryLineNum(),
          cm->GameEndFlg()};
}

std::string Result(lf::App& app) { return MainOf(app)->VictoryView()->_victoryText->text; }

// --- without a referee: the honest copy's own check --------------------------------------

TEST(HostileCopy, TheHonestCopyIgnoresEachCheatOfTheInMemoryRoom) {
  for (const Cheat& k : Cheats()) {
    TwoCopies tc;
    ASSERT_TRUE(probe::StartMatch(tc)) << k.what;
    HostileCopy hostile(tc.A());
    ASSERT_TRUE(k.prelude(tc, hostile)) << k.what;
    const Snapshot before = Take(tc.B());
    tc.B().log().ClearLines();
    k.cheat(hostile);
    tc.Step(3);
    EXPECT_TRUE(Take(tc.B()) == before) << k.what;
    EXPECT_TRUE(tc.B().log().Contains("ignored")) << k.what;
    EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, "1500"), "1500") << k.what;
    EXPECT_NE(Result(tc.B()), "Lose") << k.what;
  }
}

// --- through the room server ---------------------------------------------------------------

class RefereeRooms : public ::testing::Test {
 protected:
  void Start(bool referee = true) {
    server_.reset();
    lf::rooms::ServerOptions o;
    o.listen = "127.0.0.1:0";
    o.referee = referee;
    o.logger = std::make_shared<spdlog::logger>("rooms-test", log_);
    server_ = std::make_unique<lf::rooms::RoomServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(err)) << err;
  }
  void SetUp() override { Start(); }
  void TearDown() override { server_.reset(); }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(server_->Port()); }
  std::string Logs() { return log_->Text(); }

  std::shared_ptr<lf::test::LogCapture> log_ = std::make_shared<lf::test::LogCapture>();
  std::unique_ptr<lf::rooms::RoomServer> server_;
};

TEST_F(RefereeRooms, EachCheatIsDroppedAndTheThirdRemovesTheHostileCopy) {
  for (const Cheat& k : Cheats()) {
    SCOPED_TRACE(k.what);
    Start();  // a fresh server: the last case's rooms are gone
    TwoCopiesOptions o;
    o.server = Url();
    TwoCopies tc(o);
    ASSERT_TRUE(tc.StepUntilFor([&] { return ClientOf(tc.A()) && ClientOf(tc.B()) &&
                                             ClientOf(tc.A())->InitFlg() && ClientOf(tc.B())->InitFlg() &&
                                             Settled(tc); }, 60));
    ASSERT_TRUE(tc.A().rooms().IsMasterClient());
    HostileCopy hostile(tc.A());
    ASSERT_TRUE(k.prelude(tc, hostile));
    const Snapshot before = Take(tc.B());
    const std::string rateBefore = tc.B().store().GetString(Const::PLAYER_RATE_KEY, "1500");

    k.cheat(hostile);
    tc.StepUntilFor([] { return false; }, 0.3);
    EXPECT_TRUE(Take(tc.B()) == before) << "the cheat reached the honest copy";
    EXPECT_TRUE(tc.A().rooms().InRoom());

    k.cheat(hostile);
    k.cheat(hostile);
    ASSERT_TRUE(tc.StepUntilFor([&] { return MainOf(tc.B())->PopupView()->OpenFlg(); }, 20))
        << "the honest copy never heard that the hostile one was removed";
    EXPECT_EQ(MainOf(tc.B())->PopupView()->_popupText->text, PopupView::kExitMessage);
    EXPECT_TRUE(tc.StepUntilFor([&] { return !tc.A().rooms().InRoom(); }, 10)) << "the hostile copy is still in the room";
    // The win of a leave, and no result the rules do not give.
    EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), std::to_string(std::stoi(rateBefore) + 15));
    EXPECT_NE(Result(tc.B()), "Lose");
    EXPECT_FALSE(ClientOf(tc.B())->GameEndFlg());
    EXPECT_EQ(server_->Stats().refereeDropped, 3u);
    EXPECT_EQ(server_->Stats().refereeExpelled, 1u);
    EXPECT_NE(server_->MetricsText().find(std::string("linefront_rooms_referee_dropped_total{reason=\"") + k.reason +
                                          "\"} 3"),
              std::string::npos)
        << server_->MetricsText();
  }
}

// A hostile pair of bare clients in another room of the same server is removed
// again and again meanwhile.
TEST_F(RefereeRooms, HonestCopiesPlayAWholeMatchWhileCheatersAreRemoved) {
  int attacks = 0;
  auto attack = [&] {
    const std::string room = "attack-" + std::to_string(++attacks);
    auto enter = [&] {
      auto c = std::make_unique<lf::test::RoomsTestClient>(server_->Port());
      c->Hello("v1.0.0");
      c->JoinOrCreate(room, lf::test::TwoPlayerRoom(false));
      auto m = c->Expect(op::kRoomJoined);
      return std::make_pair(std::move(c), m ? m->Int(0) : -1);
    };
    auto [x, id] = enter();
    auto [y, id2] = enter();
    ASSERT_EQ(id, id2);
    std::string g(256, '\0');
    g[(5 * 8 + 5) * 4 + 3] = 1;  // far from the master's row 0
    for (int i = 0; i < 3; ++i) {
      lf::rooms::Writer args;
      args.Ext(67, g).Int(1);
      x->Rpc(id, 1, "UpdateBlock", args.Take(), 2);
    }
    EXPECT_EQ(x->WaitClosed(), 1008);
    EXPECT_TRUE(y->Expect(op::kPlayerLeft));
  };

  TwoCopiesOptions o;
  o.server = Url();
  TwoCopies tc(o);
  ClientManager* a = nullptr;
  ClientManager* b = nullptr;
  ASSERT_TRUE(tc.StepUntilFor([&] { return (a = ClientOf(tc.A())) && (b = ClientOf(tc.B())) && a->InitFlg() &&
                                           b->InitFlg() && Settled(tc); }, 60));
  // A placement each, then fifteen passes a side: four rows each, a draw.
  a->UpdateBlockList(Cells({{0, 3}}));
  ASSERT_TRUE(tc.StepUntilFor([&] { return Settled(tc) && b->CheckNowTurn(); }, 30));
  attack();
  b->UpdateBlockList(Cells({{0, 3}, {1, 3}, {2, 3}}, Const::GUEST));
  ASSERT_TRUE(tc.StepUntilFor([&] { return Settled(tc) && a->CheckNowTurn(); }, 30));
  for (int turn = 0; !a->GameEndFlg(); ++turn) {
    if (turn % 8 == 0) attack();
    ClientManager* mover = a->CheckNowTurn() ? a : b;
    mover->PassTurn();
    ASSERT_TRUE(tc.StepUntilFor([&] { return a->GameEndFlg() || (Settled(tc) && !mover->CheckNowTurn()); }, 30));
  }
  ASSERT_TRUE(tc.StepUntilFor([&] { return a->GameEndFlg() && b->GameEndFlg(); }, 30));
  EXPECT_EQ(Result(tc.A()), "Draw");
  EXPECT_EQ(Result(tc.B()), "Draw");
  // Every drop was a cheater's: three for each removal.
  EXPECT_EQ(server_->Stats().refereeExpelled, static_cast<uint64_t>(attacks));
  EXPECT_EQ(server_->Stats().refereeDropped, static_cast<uint64_t>(3 * attacks));
}

// The referee seen from bare protocol clients: a dropped call is answered and
// not relayed, a legal one is; other versions' rooms are relayed as they come.
TEST_F(RefereeRooms, ARawClientsIllegalCallsAreAnsweredAndNotRelayed) {
  auto enter = [&](const std::string& version, const std::string& room) {
    auto c = std::make_unique<lf::test::RoomsTestClient>(server_->Port());
    c->Hello(version);
    EXPECT_TRUE(c->Expect(op::kLobbyJoined));
    c->JoinOrCreate(room, lf::test::TwoPlayerRoom());
    auto m = c->Expect(op::kRoomJoined);
    EXPECT_TRUE(m);
    return std::make_pair(std::move(c), m ? m->Int(0) : -1);
  };
  auto [a, roomA] = enter("v1.0.0", "ref");
  auto [b, roomB] = enter("v1.0.0", "ref");
  ASSERT_EQ(roomA, roomB);
  ASSERT_TRUE(a->Expect(op::kPlayerEntered));

  auto grid = [](std::initializer_list<std::pair<int, int>> cells) {
    std::string g(256, '\0');
    for (auto [r, c] : cells) g[static_cast<size_t>((r * 8 + c) * 4 + 3)] = 1;
    return g;
  };
  auto place = [&](lf::test::RoomsTestClient& c, int64_t room, const std::string& g) {
    lf::rooms::Writer args;
    args.Ext(67, g).Int(1);
    return c.Rpc(room, 1, "UpdateBlock", args.Take(), 2);
  };
  // Far from the master's row 0: dropped, answered, not relayed.
  ASSERT_TRUE(place(*a, roomA, grid({{4, 4}})));
  auto err = a->Expect(op::kError);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Int(0), code::kIllegalCall);
  EXPECT_TRUE(b->Quiet());
  // A legal placement goes through.
  ASSERT_TRUE(place(*a, roomA, grid({{0, 4}})));
  auto in = b->Expect(op::kRpcIn);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Str(2), "UpdateBlock");
  // A second placement in the turn, then a win out of nowhere: the third removes a.
  ASSERT_TRUE(place(*a, roomA, grid({{1, 4}})));
  ASSERT_TRUE(a->Expect(op::kError));
  lf::rooms::Writer end;
  end.Int(1).Bool(false);
  ASSERT_TRUE(a->Rpc(roomA, 1, "GameEnd", end.Take(), 2));
  auto removed = a->Expect(op::kError);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->Int(0), code::kRemoved);
  EXPECT_EQ(a->WaitClosed(), 1008);
  auto left = b->Expect(op::kPlayerLeft);
  ASSERT_TRUE(left);
  EXPECT_TRUE(b->Quiet());

  // Another version's room is relayed as it comes.
  auto [c, roomC] = enter("v0.9-test", "other");
  auto [d, roomD] = enter("v0.9-test", "other");
  ASSERT_EQ(roomC, roomD);
  ASSERT_TRUE(c->Expect(op::kPlayerEntered));
  ASSERT_TRUE(place(*c, roomC, grid({{4, 4}})));
  EXPECT_TRUE(d->Expect(op::kRpcIn));

  server_->Stop();
  // Referee lines name the room by its hash only.
  std::istringstream logs(Logs());
  int lines = 0;
  for (std::string line; std::getline(logs, line);) {
    if (line.find("referee") == std::string::npos) continue;
    ++lines;
    EXPECT_NE(line.find("room #"), std::string::npos) << line;
    EXPECT_EQ(line.find("ref\""), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 4);  // three drops and the removal
}

TEST(RefereeState, IsSmallAndFixedPerRoom) {
  // Kept with every room of the game's version; no allocation of its own.
  static_assert(std::is_trivially_copyable_v<lf::rooms::Referee>);
  RecordProperty("referee_bytes_per_room", static_cast<int>(sizeof(lf::rooms::Referee)));
  EXPECT_LE(sizeof(lf::rooms::Referee), 128u);
}

TEST(RefereeState, AMemberWithoutASeatPlaysNoPart) {
  lf::rooms::Referee ref;
  ref.Begin(1, 2);
  const std::string tap = PackCall(1, "PlayBlockTapSound", {int32_t{1}, int32_t{0}, int32_t{0}});
  const std::string pass = PackCall(1, "TurnChange", {int32_t{1}});
  const std::string other = PackCall(1, "Chat", {std::string("hi")});
  auto judge = [&](int actor, const std::string& c) { return ref.Judge(actor, lf::rooms::Reader(c.data(), c.size())); };
  EXPECT_EQ(judge(3, pass), Rules::Reject::BadSide);
  EXPECT_EQ(judge(3, tap), Rules::Reject::BadSide);
  EXPECT_EQ(judge(3, other), Rules::Reject::None);  // not a call of the match
  EXPECT_EQ(ref.Match().Mover(), Const::MASTER);
  EXPECT_EQ(judge(1, tap), Rules::Reject::None);
  EXPECT_EQ(judge(1, pass), Rules::Reject::None);
  EXPECT_EQ(ref.Match().Mover(), Const::GUEST);
  // Stopped (a member left): everything passes unjudged.
  ref.Stop();
  EXPECT_EQ(judge(3, pass), Rules::Reject::None);
}

}  // namespace
