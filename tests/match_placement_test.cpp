// Where the local player may place, which drops are accepted, how a placement
// reaches both boards, and how a tap on a block is echoed.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/SoundManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/Block.h"
#include "pieces/HoldBlock.h"
#include "platform/Scene.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;
using Cells = std::vector<std::pair<int, int>>;

// Starts a two-copy match for each test and puts blocks on the boards in three ways: seeded
// directly, dropped from a hand, or sent through a manager's UpdateBlockList. The resulting boards
// are compared with grids that GridOf builds from (row, column) pairs. Each copy numbers the board
// from its own side, so the master's (r, c) is the guest's (7 - r, 7 - c), and TurnGrid converts
// between the two.
BoardGrid GridOf(const Cells& cells, int v = 1) {
  BoardGrid g = Common::MakeGrid();
  for (auto [r, c] : cells) g[r][c] = v;
  return g;
}

class Placement : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely on a
  // running match.
  void SetUp() override { ASSERT_TRUE(probe::StartMatch(tc)); }
  ClientManager* A() { return ClientOf(tc.A()); }
  ClientManager* B() { return ClientOf(tc.B()); }
  TwoCopies tc;
};

// Free cells above, below, left and right of the local side's blocks are flagged. If that yields
// none, the whole of row 0 is flagged, occupied cells too. With a master block on (4, 3) and a
// guest block on (3, 3), the flags are (5, 3), (4, 2) and (4, 4).
TEST_F(Placement, FlagsFollowTheLocalSidesFreeSideNeighbours) {
  struct Case {
    const char* what;
    Cells master, guest;  // seeded blocks, master's numbering
    Cells flagged;        // on the master's copy
  };
  const Cells row0 = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}};
  const Case cases[] = {
      {"lone block in the corner", {{0, 0}}, {}, {{1, 0}, {0, 1}}},
      {"lone block in the far corner", {{7, 7}}, {}, {{6, 7}, {7, 6}}},
      {"boxed in: row 0, occupied cells too", {{0, 0}}, {{1, 0}, {0, 1}}, row0},
      {"only opponent blocks: row 0", {}, {{0, 2}, {0, 3}}, row0},
      {"flags reach into the opponent's rows", {{4, 3}}, {{3, 3}}, {{5, 3}, {4, 2}, {4, 4}}},
  };
  for (const Case& k : cases) {
    // Seeded blocks stay on the board, so each case needs its own match.
    TwoCopies fresh;
    ASSERT_TRUE(probe::StartMatch(fresh));
    if (!k.master.empty()) probe::SeedBlocks(fresh, Const::MASTER, GridOf(k.master));
    if (!k.guest.empty()) probe::SeedBlocks(fresh, Const::GUEST, GridOf(k.guest));
    EXPECT_EQ(probe::Flags(fresh.A()), GridOf(k.flagged)) << k.what;
  }
}

TEST_F(Placement, AcceptedDropReachesBothBoardsAndASecondDropIsRefused) {
  ASSERT_FALSE(probe::LegalDrops(tc.A(), 0).empty());
  const auto [row, col] = probe::LegalDrops(tc.A(), 0).front();
  // Offsets of the piece's squares from the drop cell, read before the drop so that the expected
  // cells do not depend on what it does to the hand.
  const auto squares = probe::Squares(A()->HoldBlockList()[0]);
  Drop(tc.A(), 0, row, col, &tc);

  Cells expected;
  for (auto [dr, dc] : squares) expected.emplace_back(row + dr, col + dc);
  EXPECT_EQ(probe::Blocks(tc.A()), GridOf(expected, Const::MASTER));
  EXPECT_EQ(probe::Blocks(tc.B()), Common::TurnGrid(GridOf(expected, Const::MASTER)));
  EXPECT_TRUE(A()->BlockSetFlg());
  // Only the copy that did not place plays the fade-in.
  const auto [r0, c0] = expected.front();
  EXPECT_FALSE(A()->AreaList()[r0][c0]->Block()->SpawnAnimationFlg());
  EXPECT_TRUE(B()->AreaList()[7 - r0][7 - c0]->Block()->SpawnAnimationFlg());

  // Still the same turn (the line check comes 0.5 s later): another drop is refused.
  const BoardGrid before = probe::Blocks(tc.A());
  const BoardGrid flags = probe::Flags(tc.A());
  int tried = 0;
  // For each piece, finds the first cell where it would fit on the board and the flags, then tries
  // it there. Such a drop can be refused only because this turn's placement is already used.
  for (int i = 0; i < 3; ++i) {
    const HoldBlock* hb = A()->HoldBlockList()[static_cast<size_t>(i)];
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        bool free = true, flagged = false;
        for (auto [dr, dc] : probe::Squares(hb)) {
          const int rr = r + dr, cc = c + dc;
          // The order matters: the range checks come before the lookup, and once free is false
          // neither grid is indexed again for this position.
          free = free && rr >= 0 && rr < 8 && cc >= 0 && cc < 8 && !before[rr][cc];
          flagged = flagged || (free && flags[rr][cc]);
        }
        if (!free || !flagged) continue;
        Drop(tc.A(), i, r, c, &tc);
        ++tried;
        // Ends both cell loops, so each piece is tried once at most.
        r = c = 8;
      }
  }
  // Without a single attempt, the unchanged board below would prove nothing.
  EXPECT_GT(tried, 0);
  EXPECT_EQ(probe::Blocks(tc.A()), before);
}

TEST_F(Placement, RefusedDropsSendNothing) {
  const HoldBlock* hb = A()->HoldBlockList()[0];
  const auto sq = probe::Squares(hb);
  // Start values beyond any offset on an 8 by 8 board, so the first square replaces both.
  int minDr = 9, maxDc = -9;
  for (auto [dr, dc] : sq) {
    minDr = std::min(minDr, dr);
    maxDc = std::max(maxDc, dc);
  }
  struct Case { const char* what; int row, col; };
  // The offsets aim an outer square of the piece at a chosen cell. With maxDc 1 the first case
  // drops at column 7, which puts the rightmost square on column 8. In the last case the piece's
  // lowest row is 1, while an empty board flags row 0 only.
  const Case cases[] = {
      {"a square on column 8", 3 - minDr, 8 - maxDc},
      {"a square on row -1", -1 - minDr, 3},
      {"all squares outside the placement area", 1 - minDr, 3},
  };
  for (const Case& k : cases) {
    Drop(tc.A(), 0, k.row, k.col, &tc);
    EXPECT_EQ(probe::Blocks(tc.A()), Common::MakeGrid()) << k.what;
    EXPECT_EQ(probe::Blocks(tc.B()), Common::MakeGrid()) << k.what;
    EXPECT_FALSE(A()->BlockSetFlg()) << k.what;
    // The piece must not keep the cells of a refused drop for a later send.
    EXPECT_EQ(hb->SendBlockContainer(), Common::MakeGrid()) << k.what;
  }
  // Onto a block: seed one under where the piece would land legally.
  const auto [row, col] = probe::LegalDrops(tc.A(), 0).front();
  // An opponent's block under the piece's first square makes a drop that was legal a moment ago
  // collide.
  probe::SeedBlocks(tc, Const::GUEST, GridOf({{row + sq[0].first, col + sq[0].second}}));
  const BoardGrid seeded = probe::Blocks(tc.A());
  Drop(tc.A(), 0, row, col, &tc);
  EXPECT_EQ(probe::Blocks(tc.A()), seeded);
  EXPECT_FALSE(A()->BlockSetFlg());
  // In the opponent's turn nothing is placed either.
  const auto drops = probe::LegalDrops(tc.A(), 1);
  ASSERT_FALSE(drops.empty());
  // It is still the master's turn, because each drop so far was refused and so did not use it up.
  Drop(tc.B(), 1, drops.front().first, drops.front().second, &tc);
  EXPECT_EQ(probe::Blocks(tc.B()), Common::TurnGrid(seeded));
}

TEST_F(Placement, GuestPlacementAppearsTurnedOnTheMastersBoard) {
  A()->PassTurn();
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  ASSERT_TRUE(B()->CheckNowTurn());
  // Given in the guest's numbering: (0, 2), (0, 3) and (0, 4) become (7, 5), (7, 4) and (7, 3) for
  // the master.
  B()->UpdateBlockList(GridOf({{0, 2}, {0, 3}, {0, 4}}, Const::GUEST));
  EXPECT_EQ(probe::Blocks(tc.A()), Common::MakeGrid());  // not yet arrived
  tc.Step(1);
  EXPECT_EQ(probe::Blocks(tc.A()), GridOf({{7, 5}, {7, 4}, {7, 3}}, Const::GUEST));
}

TEST_F(Placement, TapIsEchoedByColumnSoundAndHopOnTheOtherBoard) {
  probe::SeedBlocks(tc, Const::MASTER, GridOf({{2, 5}}));  // the guest's (5, 2)
  tc.Step(60);                                             // past the fade-in on the guest's copy
  lf::AudioSource* audioA = MainOf(tc.A())->SoundManager()->_audioSource;
  lf::AudioSource* audioB = MainOf(tc.B())->SoundManager()->_audioSource;
  const int playedA = audioA->oneShotsPlayed, playedB = audioB->oneShotsPlayed;
  Block* onA = A()->AreaList()[2][5]->Block();
  const float y0 = onA->node().WorldPosition().y;

  // The arguments are column, then row, in the tapping copy's numbering. Column 2 and row 5 on B
  // are row 2 and column 5 on A.
  B()->SendBlockTap(2, 5);
  EXPECT_EQ(audioB->oneShotsPlayed, playedB + 1);  // at once on the tapping copy, once
  EXPECT_EQ(audioB->lastOneShot, "se_8");
  tc.Step(2);
  // Still one more than before: the tap's trip through the room must not sound again on the copy
  // that sent it.
  EXPECT_EQ(audioB->oneShotsPlayed, playedB + 1);
  EXPECT_EQ(audioA->oneShotsPlayed, playedA + 1);
  EXPECT_EQ(audioA->lastOneShot, "se_8");
  EXPECT_GT(onA->node().WorldPosition().y, y0);  // hopping
  tc.Step(12);
  // The hop has ended 14 frames after the tap and must bring the block back to its height, or
  // repeated taps would make it drift.
  EXPECT_NEAR(onA->node().WorldPosition().y, y0, 1e-4f);
}

}  // namespace
