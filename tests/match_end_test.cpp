// The end of a match: all eight rows, the test button, the stored rating and
// gacha points on both copies, and leaving the room afterwards.
#include <gtest/gtest.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/StartViewManager.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "match/RoomView.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;

std::string Result(lf::App& app) { return MainOf(app)->VictoryView()->_victoryText->text; }

bool BothLeft(TwoCopies& tc) {
  return !tc.A().rooms().InRoom() && !tc.B().rooms().InRoom() && !tc.A().rooms().IsConnected() &&
         !tc.B().rooms().IsConnected();
}

// Turn 1: a crossing row and column take the master to 6 rows; the guest passes.
// Turn 2: rows 0 and 1 and column 0 (three lines) take the guest's last two
// rows. Returns once that capture has started on A. `guest` (master's numbering)
// seeds guest blocks to be pushed off.
bool StartWinningCapture(TwoCopies& tc, const BoardGrid& guest = Common::MakeGrid()) {
  ClientManager* a = ClientOf(tc.A());
  BoardGrid cross = Common::MakeGrid();
  for (int i = 0; i < 8; ++i) cross[3][i] = cross[i][3] = 1;
  cross[3][3] = 0;
  probe::SeedBlocks(tc, Const::MASTER, cross);
  a->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[3][3] = Const::MASTER; return g; }());
  if (!probe::StepUntilSettled(tc) || a->TerritoryLineNum() != 6) return false;
  ClientOf(tc.B())->PassTurn();
  if (!probe::StepUntilSettled(tc)) return false;
  BoardGrid three = Common::MakeGrid();
  for (int c = 1; c < 8; ++c) three[0][c] = three[1][c] = 1;
  for (int r = 1; r < 8; ++r) three[r][0] = 1;
  probe::SeedBlocks(tc, Const::MASTER, three);
  probe::SeedBlocks(tc, Const::GUEST, guest);
  a->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[0][0] = Const::MASTER; return g; }());
  return tc.StepUntil([&] { return a->DeleteNowFlg(); }, 40) && a->TerritoryLineNum() == 8;
}

TEST(GameEnd, HoldingAllEightRowsWinsAtOnce) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  BoardGrid guest = Common::MakeGrid();
  guest[6][4] = guest[7][2] = 1;
  ASSERT_TRUE(StartWinningCapture(tc, guest));
  ASSERT_TRUE(tc.StepUntil([&] { return a->GameEndFlg() && b->GameEndFlg(); }, 900));
  EXPECT_EQ(a->TerritoryLineNum(), 8);
  EXPECT_EQ(b->TerritoryLineNum(), 0);
  EXPECT_EQ(a->TurnFlg(), Const::MASTER);  // no turn change after the capture
  EXPECT_EQ(Result(tc.A()), "Win");
  EXPECT_EQ(Result(tc.B()), "Lose");
  // The guest's copy finishes its longer capture animation after the result.
  ASSERT_TRUE(tc.StepUntil([&] { return !b->DeleteNowFlg(); }, 300));
  for (lf::App* app : {&tc.A(), &tc.B()}) {
    const BoardGrid blocks = probe::Blocks(*app);
    for (const auto& row : blocks)
      for (int v : row) EXPECT_NE(v, Const::GUEST);  // every loser block was pushed off
  }
  EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, ""), "1515");
  EXPECT_EQ(tc.A().store().GetInt(Const::PANEL_GACHA_POINT, 0), 1);
  EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), "1485");
  EXPECT_EQ(tc.B().store().GetInt(Const::PANEL_GACHA_POINT, 0), 0);
  EXPECT_TRUE(BothLeft(tc));
  EXPECT_FALSE(a->TimeLimitRunning());
  EXPECT_FALSE(b->TimeLimitRunning());
}

// The exit notice is the staying player's win; the capture that would have won
// anyway ends after the room is gone and must not count a second time.
TEST(GameEnd, AnOpponentLeavingDuringTheWinningCaptureCountsOnce) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  ClientManager* a = ClientOf(tc.A());
  ASSERT_TRUE(StartWinningCapture(tc));
  tc.B().rooms().LeaveRoom();
  ASSERT_TRUE(tc.StepUntil([&] { return !a->DeleteNowFlg(); }, 400));
  tc.Step(5);
  EXPECT_FALSE(tc.A().rooms().InRoom());
  EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, ""), "1515");
  EXPECT_EQ(tc.A().store().GetInt(Const::PANEL_GACHA_POINT, 0), 1);
  EXPECT_NE(Result(tc.A()), "Win");  // the exit view says it; no second result
  EXPECT_FALSE(a->TimeLimitRunning());
}

// The test button ends the match on its own copy only: the other copy checks
// a result against its board and turn counts and ignores one they do not give.
TEST(GameEnd, TestWinEndsItOnceAndAnUnreadableRatingCountsAs1500) {
  TwoCopiesOptions o;
  o.beforeLoad = [](lf::App& app) {
    if (app.Options().name == "B") {
      app.store().SetString(Const::PLAYER_RATE_KEY, "15OO");
      app.store().SetInt(Const::PANEL_GACHA_POINT, 4);
    }
  };
  TwoCopies tc(o);
  ASSERT_TRUE(probe::StartMatch(tc));
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  // The opponent's rating is shown as sent, never parsed.
  EXPECT_EQ(MainOf(tc.A())->StartViewManager()->_enemyRateText->text, "15OO");

  const int actorB = tc.B().rooms().LocalPlayer().actorNumber;
  tc.A().log().ClearLines();
  b->TestWin();
  EXPECT_EQ(Result(tc.B()), "Win");  // at once on the pressing copy
  tc.Step(1);
  EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), "1515");
  EXPECT_EQ(tc.B().store().GetInt(Const::PANEL_GACHA_POINT, 0), 5);
  EXPECT_TRUE(tc.B().log().Contains("15OO"));
  // Nothing on the board gives the guest a win in the master's first turn.
  EXPECT_TRUE(tc.A().log().Contains("ignored"));
  EXPECT_FALSE(a->GameEndFlg());
  EXPECT_EQ(Result(tc.A()), "");
  EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, "1500"), "1500");

  // A second end on the pressing copy counts nothing more; late calls change nothing on either.
  b->RoomView()->Deliver("GameEnd", {int32_t{Const::GUEST}, false}, actorB);
  a->RoomView()->Deliver("GameEnd", {int32_t{Const::MASTER}, false}, actorB);
  a->RoomView()->Deliver("TurnChange", {int32_t{Const::GUEST}}, actorB);
  tc.Step(2);
  EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), "1515");
  EXPECT_EQ(tc.B().store().GetInt(Const::PANEL_GACHA_POINT, 0), 5);
  EXPECT_FALSE(a->GameEndFlg());
  EXPECT_EQ(a->TurnCnt(), 1);
  EXPECT_EQ(a->TurnFlg(), Const::MASTER);
  EXPECT_FALSE(b->TimeLimitRunning());
}

}  // namespace
