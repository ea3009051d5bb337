// The turn engine: banners and clocks, passing, the refused pass after a
// placement, the time-out, the turn counters, the tutorial hint and the end
// of the match by turn count.
#include <gtest/gtest.h>

#include <set>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/VictoryView.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "pieces/Panel.h"
#include "pieces/PlacementBlock.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;

// Runs two copies of the game through whole turns, A as the master and B as the guest, and reads
// the outcome from each copy's match controller, labels and board. A test acts on the copy whose
// turn it is, through PassTurn or UpdateBlockList, then steps frames until both copies agree. The
// acting copy can change its state before the other hears of it, so checks on the other copy come
// after settling. The turn-count test builds its own pair for each case, because every case plays
// a match to its end.
class Turns : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use A() and B() without
  // null checks.
  void SetUp() override { ASSERT_TRUE(probe::StartMatch(tc)); }
  ClientManager* A() { return ClientOf(tc.A()); }
  ClientManager* B() { return ClientOf(tc.B()); }
  lf::Text* TimeText(lf::App& app) { return MainOf(app)->TimeLimitText(); }
  lf::UiRect* TimeRect(lf::App& app) { return TimeText(app)->node().Get<lf::UiRect>(); }
  // Collects the squares by address, so two hands can be compared for shared objects whatever
  // their shapes are.
  std::set<const PlacementBlock*> HandSquares(ClientManager* cm) {
    std::set<const PlacementBlock*> out;
    for (const HoldBlock* hb : cm->HoldBlockList())
      for (const auto& row : hb->BlockList())
        for (const PlacementBlock* pb : row) out.insert(pb);
    return out;
  }
  TwoCopies tc;
};

TEST_F(Turns, FirstTurnBannersDifferAndBothClocksRun) {
  PlayerTurnImageManager* bannerA = MainOf(tc.A())->PlayerTurnImageManager();
  PlayerTurnImageManager* bannerB = MainOf(tc.B())->PlayerTurnImageManager();
  // Sprite 0 announces the own turn and sprite 1 the opponent's, so the same master turn shows a
  // different banner on each copy.
  EXPECT_EQ(bannerA->_turnImage->sprite, bannerA->_turnSpriteList[0]);
  EXPECT_EQ(bannerB->_turnImage->sprite, bannerB->_turnSpriteList[1]);
  EXPECT_TRUE(A()->TimeLimitRunning());
  EXPECT_TRUE(B()->TimeLimitRunning());
}

TEST_F(Turns, PassDealsANewHandAndHandsTheTurnOver) {
  B()->PassTurn();  // not the guest's turn: nothing happens
  tc.Step(2);
  EXPECT_EQ(A()->TurnFlg(), Const::MASTER);
  EXPECT_EQ(B()->TurnFlg(), Const::MASTER);

  // Taken before the pass, because the call itself replaces the hand.
  const auto before = HandSquares(A());
  lf::Text* left = MainOf(tc.A())->TurnLimitText();
  lf::Text* flipping = MainOf(tc.A())->TurnChangeLimitText();
  A()->PassTurn();
  EXPECT_EQ(A()->TurnFlg(), Const::GUEST);  // handed over inside the call
  EXPECT_EQ(A()->TurnCnt(), 2);
  for (const PlacementBlock* pb : HandSquares(A())) EXPECT_EQ(before.count(pb), 0u);
  // A set drops duplicates, so a size of 3 means that no two held pieces share a group ID.
  std::set<int> groups;
  for (const HoldBlock* hb : A()->HoldBlockList()) groups.insert(hb->BlockGroupID());
  EXPECT_EQ(groups.size(), 3u);

  // During the banner the turns-left label flips from 15 to 14.
  EXPECT_FALSE(left->node().ActiveSelf());
  EXPECT_TRUE(flipping->node().ActiveSelf());
  std::set<std::string> seen;
  // The predicate also samples the label at every check, because the flip is over by the time the
  // clock runs again and could not be seen afterwards.
  ASSERT_TRUE(tc.StepUntil([&] {
    if (flipping->node().ActiveSelf()) seen.insert(flipping->text);
    return A()->TimeLimitRunning();
  }, 300));
  EXPECT_TRUE(seen.count("14"));
  EXPECT_TRUE(left->node().ActiveSelf());
  EXPECT_FALSE(flipping->node().ActiveSelf());
  EXPECT_EQ(left->text, "14");
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(B()->TurnFlg(), Const::GUEST);
  EXPECT_EQ(MainOf(tc.B())->TurnLimitText()->text, "15");  // the other copy's counter stays
  // The placement area flashes as the opponent's turn on the master's copy, as the own on the guest's.
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(A()->AreaList()[0][c]->Panel()->_animator->StateName(), "EnemyTurnFlash") << c;
    EXPECT_EQ(B()->AreaList()[0][c]->Panel()->_animator->StateName(), "PlayerTurnFlash") << c;
  }
}

TEST_F(Turns, APlacedPieceEndsTheTurnOnceEvenWhenTheClockRunsOut) {
  // Place a fifth of a second before the time-out: the clock's pass is refused,
  // and the line check's turn change is the only one.
  tc.Step(30 * 60 - 12);
  // The grid marks the placed square with the player's number. The turn stays with the master
  // until the line check has run, and the next call falls into that gap.
  A()->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[0][0] = Const::MASTER; return g; }());
  A()->PassTurn();
  EXPECT_EQ(A()->TurnFlg(), Const::MASTER);
  EXPECT_TRUE(tc.A().log().Contains("pass refused"));
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  // One step up from 1 shows a single turn change. The guest's count stays at 1 because a copy
  // counts only the turns its own player has finished.
  EXPECT_EQ(A()->TurnCnt(), 2);
  EXPECT_EQ(A()->TurnFlg(), Const::GUEST);
  EXPECT_EQ(B()->TurnFlg(), Const::GUEST);
  EXPECT_EQ(probe::Blocks(tc.A())[0][0], Const::MASTER);
  EXPECT_EQ(B()->TurnCnt(), 1);
}

TEST_F(Turns, TimeOutPassesTheTurnAndTheLabelCountsDown) {
  // The clock started this frame with 30 s left; each step takes 1/60 s off.
  lf::Text* text = TimeText(tc.A());
  const auto before = HandSquares(A());
  // 1215 frames are 20.25 s. The label drops the fraction, so 9.75 s reads as 9.
  tc.Step(1215);  // 9.75 s left
  EXPECT_NEAR(text->fontSize, 70, 0.05f);
  EXPECT_NEAR(text->color.a, 0.7f, 1e-6f);
  EXPECT_EQ(TimeRect(tc.A())->anchorMin, lf::Vec2(0.5f, 0.5f));
  EXPECT_EQ(TimeRect(tc.A())->anchoredPosition, lf::Vec2(0, -30));
  EXPECT_EQ(text->text, "9");
  tc.Step(30);  // 9.25 s left
  EXPECT_NEAR(text->fontSize, 80, 0.05f);
  EXPECT_EQ(A()->TurnFlg(), Const::MASTER);

  // 1245 of the 1800 frames have passed, so the time-out is due in about 555; the bound leaves a
  // few to spare.
  ASSERT_TRUE(tc.StepUntil([&] { return A()->TurnFlg() == Const::GUEST; }, 560));
  EXPECT_EQ(text->text, "30");  // the next turn's label, in its normal look
  EXPECT_EQ(text->fontSize, 56);
  EXPECT_EQ(text->color.a, 1);
  EXPECT_EQ(TimeRect(tc.A())->anchorMax, lf::Vec2(0.5f, 1));
  EXPECT_EQ(TimeRect(tc.A())->anchoredPosition, lf::Vec2(5, -60));
  for (const PlacementBlock* pb : HandSquares(A())) EXPECT_EQ(before.count(pb), 0u);
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(B()->TurnFlg(), Const::GUEST);
  EXPECT_EQ(A()->TurnCnt(), 2);
  EXPECT_EQ(B()->TurnCnt(), 1);
}

TEST_F(Turns, TheLabelsWarningLookEndsWithTheTurn) {
  tc.Step(1300);  // in the last ten seconds
  ASSERT_NEAR(TimeText(tc.A())->color.a, 0.7f, 1e-6f);
  A()->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[0][3] = Const::MASTER; return g; }());
  // About 500 frames remain on the clock, so a change within 40 can only come from the placement,
  // not from a time-out.
  ASSERT_TRUE(tc.StepUntil([&] { return A()->TurnFlg() == Const::GUEST; }, 40));
  EXPECT_EQ(TimeText(tc.A())->fontSize, 56);
  EXPECT_EQ(TimeText(tc.A())->color.a, 1);
  EXPECT_EQ(TimeRect(tc.A())->anchorMin, lf::Vec2(0.5f, 1));
}

TEST_F(Turns, SoloTestModeNeverChangesTheTurn) {
  // Set on A's copy alone, which is the one that passes; with it the pass changes neither the turn
  // nor the count.
  MainOf(tc.A())->_debugFlg = true;
  A()->PassTurn();
  tc.Step(60);
  EXPECT_EQ(A()->TurnFlg(), Const::MASTER);
  EXPECT_EQ(A()->TurnCnt(), 1);
}

TEST_F(Turns, TutorialHintShowsOnEachCopysFirstTurnOnly) {
  // The master is on its first turn and has the hint; the guest gets its own only when its turn
  // comes.
  EXPECT_NE(A()->TutorialObjectNode(), nullptr);
  EXPECT_EQ(B()->TutorialObjectNode(), nullptr);
  A()->PassTurn();
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(A()->TutorialObjectNode(), nullptr);
  // The key is stored in each copy's own store, so A finishing its hint does not hide B's.
  EXPECT_EQ(tc.A().store().GetInt(Const::TUTORIAL_1_KEY, 0), 1);
  EXPECT_NE(B()->TutorialObjectNode(), nullptr);
  B()->PassTurn();
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(B()->TutorialObjectNode(), nullptr);
  EXPECT_EQ(tc.B().store().GetInt(Const::TUTORIAL_1_KEY, 0), 1);
  EXPECT_EQ(A()->TutorialObjectNode(), nullptr);  // never again once stored
}

// After the guest's fifteenth turn the master's copy compares the row counts.
TEST(TurnCount, MatchEndsAfterFifteenTurnsEachByRowCount) {
  // An empty rate means that nothing was stored: a draw leaves the rating unwritten and gives no
  // gacha point.
  struct Case {
    int masterRows;
    const char* resultA;
    const char* resultB;
    const char* rateA;
    const char* rateB;
    int gachaA, gachaB;
  };
  const Case cases[] = {
      {5, "Win", "Lose", "1515", "1485", 1, 0},
      {3, "Lose", "Win", "1485", "1515", 0, 1},
      {4, "Draw", "Draw", "", "", 0, 0},
  };
  for (const Case& k : cases) {
    // A new pair for each case, so ratings, points and turn counts start afresh.
    TwoCopies tc;
    ASSERT_TRUE(probe::StartMatch(tc));
    ClientManager* a = ClientOf(tc.A());
    ClientManager* b = ClientOf(tc.B());
    // Indexed by the player-type constants; the opening moves below are counted here too, as they
    // use up a turn.
    int turns[3] = {0, 0, 0};
    if (k.masterRows == 5) {
      BoardGrid row = Common::MakeGrid();
      // Seven squares are seeded and the placement at column 7 fills the row, taking the master
      // from 4 rows to 5.
      for (int c = 0; c < 7; ++c) row[0][c] = 1;
      probe::SeedBlocks(tc, Const::MASTER, row);
      a->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[0][7] = Const::MASTER; return g; }());
      turns[Const::MASTER]++;
    } else if (k.masterRows == 3) {
      // The guest can place only on its own turn, so the master gives up its first one.
      a->PassTurn();
      turns[Const::MASTER]++;
      ASSERT_TRUE(probe::StepUntilSettled(tc));
      BoardGrid row = Common::MakeGrid();
      for (int c = 0; c < 7; ++c) row[7][c] = 1;  // the guest's row 0
      probe::SeedBlocks(tc, Const::GUEST, row);
      b->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[0][0] = Const::GUEST; return g; }());
      turns[Const::GUEST]++;
    }
    while (true) {
      // Settling comes before the end check and the next move, so that the mover is read when both
      // copies agree on the turn.
      ASSERT_TRUE(probe::StepUntilSettled(tc, 2400));
      if (a->GameEndFlg()) break;
      lf::App& mover = probe::Mover(tc);
      ++turns[ClientOf(mover)->PlayerTypeint()];
      ClientOf(mover)->PassTurn();
      // Stops the loop if the match fails to end; otherwise it would go on passing for ever.
      ASSERT_LE(turns[Const::MASTER], 16);
    }
    tc.Step(5);
    EXPECT_EQ(turns[Const::MASTER], 15) << k.masterRows;
    EXPECT_EQ(turns[Const::GUEST], 15) << k.masterRows;
    // With 4 rows nobody placed anything, so the even split of the starting board decides the
    // draw.
    EXPECT_EQ(a->TerritoryLineNum(), k.masterRows);
    EXPECT_EQ(MainOf(tc.A())->VictoryView()->_victoryText->text, k.resultA);
    EXPECT_EQ(MainOf(tc.B())->VictoryView()->_victoryText->text, k.resultB);
    EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, ""), k.rateA);
    EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), k.rateB);
    EXPECT_EQ(tc.A().store().GetInt(Const::PANEL_GACHA_POINT, 0), k.gachaA);
    EXPECT_EQ(tc.B().store().GetInt(Const::PANEL_GACHA_POINT, 0), k.gachaB);
    // Neither clock may run on after the end, or a time-out could still try to pass a turn.
    EXPECT_FALSE(a->TimeLimitRunning());
    EXPECT_FALSE(b->TimeLimitRunning());
  }
}

}  // namespace
