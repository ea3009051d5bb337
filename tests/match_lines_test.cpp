// Full lines: clearing, the row capture, the push-back of the loser's blocks
// and the timing of both copies' capture animations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PushedEffect.h"
#include "main_screen/SoundManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/Block.h"
#include "platform/Scene.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;
using Cells = std::vector<std::pair<int, int>>;

BoardGrid GridOf(const Cells& cells, int v = 1) {
  BoardGrid g = Common::MakeGrid();
  for (auto [r, c] : cells) g[r][c] = v;
  return g;
}

Cells Row(int r, int skipCol) {
  Cells out;
  for (int c = 0; c < 8; ++c)
    if (c != skipCol) out.emplace_back(r, c);
  return out;
}

BoardGrid OwnerRows(int localRows, int local, int other) {
  BoardGrid g = Common::MakeGrid();
  for (int r = 0; r < 8; ++r) g[r] = std::vector<int>(8, r < localRows ? local : other);
  return g;
}

class Lines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(probe::StartMatch(tc)); }
  ClientManager* A() { return ClientOf(tc.A()); }
  ClientManager* B() { return ClientOf(tc.B()); }
  // The master's placement, sent as its hand would send it.
  void PlaceMaster(const Cells& cells) { A()->UpdateBlockList(GridOf(cells, Const::MASTER)); }
  TwoCopies tc;
};

TEST_F(Lines, WithoutAFullLineTheTurnChangesHalfASecondLater) {
  PlaceMaster({{0, 0}});
  bool cleared = false;
  for (int i = 0; i < 29; ++i) {
    tc.Step(1);
    cleared = cleared || A()->DeleteNowFlg() || B()->DeleteNowFlg();
  }
  EXPECT_EQ(A()->TurnFlg(), Const::MASTER);
  tc.Step(1);
  EXPECT_EQ(A()->TurnFlg(), Const::GUEST);
  EXPECT_EQ(B()->TurnFlg(), Const::GUEST);
  EXPECT_FALSE(cleared || A()->DeleteNowFlg() || B()->DeleteNowFlg());
  EXPECT_EQ(A()->TerritoryLineNum(), 4);
}

TEST_F(Lines, OneFullRowCapturesTheOpponentsRowNearestTheBorder) {
  probe::SeedBlocks(tc, Const::MASTER, GridOf(Row(0, 7)));
  lf::AudioSource* audio = MainOf(tc.A())->SoundManager()->_audioSource;
  const int played = audio->oneShotsPlayed;
  PlaceMaster({{0, 7}});
  ASSERT_TRUE(tc.StepUntil([&] { return A()->DeleteNowFlg(); }, 40));
  EXPECT_EQ(audio->oneShotsPlayed, played + 1);  // the banner's sound, once
  EXPECT_EQ(audio->lastOneShot, "se_4");
  EXPECT_EQ(A()->TerritoryLineNum(), 5);
  EXPECT_EQ(B()->TerritoryLineNum(), 3);
  EXPECT_EQ(MainOf(tc.A())->LineDestroyAnimator()->StateName(), "LineMatchEffectParent_MatchLine");
  EXPECT_EQ(MainOf(tc.A())->DestroyLineNumText()->text, "1");
  EXPECT_EQ(probe::Blocks(tc.A()), Common::MakeGrid());  // cleared at once on the clearing copy

  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(probe::Blocks(tc.B()), Common::MakeGrid());
  EXPECT_EQ(probe::Owners(tc.A()), OwnerRows(5, Const::MASTER, Const::GUEST));
  EXPECT_EQ(probe::Owners(tc.B()), OwnerRows(3, Const::GUEST, Const::MASTER));
  EXPECT_EQ(A()->TurnFlg(), Const::GUEST);
}

TEST_F(Lines, CrossingRowAndColumnCountTwiceAndShowTheMultiLineBanner) {
  Cells seed = Row(3, 3);
  for (int r = 0; r < 8; ++r)
    if (r != 3) seed.emplace_back(r, 3);
  probe::SeedBlocks(tc, Const::MASTER, GridOf(seed));
  tc.Step(60);  // the seeded blocks have faded in on the guest's copy
  PlaceMaster({{3, 3}});
  ASSERT_TRUE(tc.StepUntil([&] { return A()->DeleteNowFlg(); }, 40));
  EXPECT_EQ(A()->TerritoryLineNum(), 6);

  lf::Animator* banner = MainOf(tc.A())->LineDestroyAnimator();
  lf::Text* label = MainOf(tc.A())->DestroyLineNumText();
  std::vector<std::string> shown;
  for (int i = 0; i < 200 && banner->StateName() != "LineMatchEffectParent_MatchLineMultiple"; ++i) {
    const std::string s = banner->StateName() + " " + label->text;
    if (shown.empty() || shown.back() != s) shown.push_back(s);
    tc.Step(1);
  }
  shown.push_back(banner->StateName() + " " + label->text);
  EXPECT_EQ(shown, (std::vector<std::string>{"LineMatchEffectParent_MatchLineNext 1",
                                             "LineMatchEffectParent_MatchLineMultiple 2"}));

  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(probe::Blocks(tc.A()), Common::MakeGrid());  // 15 cells, all cleared
  EXPECT_EQ(probe::Blocks(tc.B()), Common::MakeGrid());
  EXPECT_EQ(probe::Owners(tc.A()), OwnerRows(6, Const::MASTER, Const::GUEST));
  EXPECT_EQ(probe::Owners(tc.B()), OwnerRows(2, Const::GUEST, Const::MASTER));
}

TEST_F(Lines, ALineFilledPartlyByTheOpponentCountsForThePlacer) {
  probe::SeedBlocks(tc, Const::GUEST, GridOf({{5, 0}, {5, 1}, {5, 2}, {5, 3}}));
  probe::SeedBlocks(tc, Const::MASTER, GridOf({{5, 4}, {5, 5}, {5, 6}}));
  PlaceMaster({{5, 7}});
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(A()->TerritoryLineNum(), 5);
  EXPECT_EQ(B()->TerritoryLineNum(), 3);
}

TEST_F(Lines, LoserBlocksArePushedBackOnBothCopiesInTheirTime) {
  // Guest blocks in its rows 0, 1 and 3 (guest numbering), and a master block in its row 1.
  const BoardGrid guestView = GridOf({{0, 0}, {0, 1}, {1, 2}, {3, 4}}, Const::GUEST);
  probe::SeedBlocks(tc, Const::GUEST, Common::TurnGrid(guestView));
  probe::SeedBlocks(tc, Const::MASTER, Common::TurnGrid(GridOf({{1, 5}})));
  probe::SeedBlocks(tc, Const::MASTER, GridOf(Row(0, 7)));
  tc.Step(60);
  PlaceMaster({{0, 7}});
  ASSERT_TRUE(tc.StepUntil([&] { return A()->DeleteNowFlg(); }, 40));
  ASSERT_TRUE(B()->DeleteNowFlg());  // same frame: B polls after A steps

  const BoardGrid beforeA = probe::Blocks(tc.A()), beforeB = probe::Blocks(tc.B());
  tc.Step(149);
  EXPECT_EQ(probe::Blocks(tc.A()), beforeA);  // the clearing copy waits 2.5 s
  tc.Step(2);
  EXPECT_NE(probe::Blocks(tc.A()), beforeA);
  EXPECT_EQ(tc.A().FindAllOfType<PushedEffect>().size(), 2u);
  tc.Step(233 - 151);
  EXPECT_EQ(probe::Blocks(tc.B()), beforeB);  // the other copy adds 0.1 s per step to (7, 7): 3.9 s
  tc.Step(2);
  // A's turn change reaches B while B still animates: B holds it back until its capture has ended.
  ASSERT_TRUE(tc.StepUntil([&] { return A()->TurnFlg() == Const::GUEST; }, 300));
  tc.Step(1);
  EXPECT_TRUE(B()->DeleteNowFlg());
  EXPECT_EQ(B()->TurnFlg(), Const::MASTER);
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(B()->TurnFlg(), Const::GUEST);

  BoardGrid expectB = Common::MakeGrid();
  expectB[0][2] = Const::GUEST;   // row 1 moved to row 0
  expectB[0][5] = Const::MASTER;  // of either side
  expectB[2][4] = Const::GUEST;   // row 3 moved to row 2; row 0 was pushed off
  EXPECT_EQ(probe::Blocks(tc.B()), expectB);
  EXPECT_EQ(probe::Blocks(tc.A()), Common::TurnGrid(expectB));
  EXPECT_EQ(probe::Owners(tc.B()), OwnerRows(3, Const::GUEST, Const::MASTER));
  EXPECT_EQ(probe::Owners(tc.A()), OwnerRows(5, Const::MASTER, Const::GUEST));

  // A moved block reports its new cell: a tap on it animates the same block on the other copy.
  Block* moved = B()->AreaList()[0][2]->Block();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->ListX(), 2);
  EXPECT_EQ(moved->ListY(), 0);
  Block* mirror = A()->AreaList()[7][5]->Block();
  const float y0 = mirror->node().WorldPosition().y;
  B()->SendBlockTap(moved->ListX(), moved->ListY());
  tc.Step(2);
  EXPECT_GT(mirror->node().WorldPosition().y, y0);
}

}  // namespace
