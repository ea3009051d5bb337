// The computer's levels: what one piece could clear for the opponent, and how
// each level picks its drop on a board where a clear is there to take.
#include <gtest/gtest.h>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "match/ClientManager.h"
#include "app/Bot.h"
#include "platform/Random.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace {

using Common::Const;

Rules::Cells Cells(std::initializer_list<std::tuple<int, int, int>> blocks) {
  Rules::Cells g{};
  for (auto [r, c, side] : blocks) g[r][c] = static_cast<int8_t>(side);
  return g;
}

TEST(BotLevels, BestReplyCountsTheLinesOnePieceCouldCompleteWithinTheArea) {
  struct Case { const char* what; Rules::Cells blocks; int lines; };
  Rules::Cells rowGap{}, reachRow{}, farRow{}, cross{}, ownRowGap{};
  for (int c = 0; c < 7; ++c) reachRow[3][c] = 2;        // the gap (3, 7): a straight four up from row 0 fills it
  for (int c = 0; c < 7; ++c) rowGap[0][c] = 2;          // the gap (0, 7) lies in row 0, the area of a side with no blocks
  for (int c = 0; c < 7; ++c) farRow[4][c] = 2;          // the gap (4, 7): a straight four from row 0 stops short
  for (int i = 0; i < 7; ++i) cross[0][i] = cross[i + 1][7] = 2;  // (0, 7) closes a row and a column
  for (int c = 1; c < 8; ++c) ownRowGap[5][c] = 1;       // the side's own blocks reach the gap (5, 0)
  const Case cases[] = {
      {"empty board", Rules::Cells{}, 0},
      {"row with a gap in reach", rowGap, 1},
      {"row with a gap a straight four reaches", reachRow, 1},
      {"row with a gap out of reach", farRow, 0},
      {"row and column meeting at one gap", cross, 2},
      {"gap beside the side's own block", ownRowGap, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(Bot::BestReplyLines(k.blocks, 1), k.lines) << k.what;
  // A free cell whose fill makes no line: nothing, even right beside the side's own blocks.
  EXPECT_EQ(Bot::BestReplyLines(Cells({{4, 4, 1}}), 1), 0);
}

// Seven of the mover's blocks along its first row: one square in the gap clears it.
struct OneGap : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(probe::StartMatch(tc));
    mover = &probe::Mover(tc);
    cm = ClientOf(*mover);
    BoardGrid seed = Common::MakeGrid();
    const bool master = cm->PlayerTypeint() == Const::MASTER;
    for (int c = 0; c < 7; ++c) seed[master ? 0 : 7][master ? c : 7 - c] = 1;
    probe::SeedBlocks(tc, cm->PlayerTypeint(), seed);
  }
  bool Legal(const Bot::Move& m) {
    return probe::Legal(*mover, cm->HoldBlockList()[static_cast<size_t>(m.slot)], m.row, m.col);
  }
  TwoCopies tc;
  lf::App* mover = nullptr;
  ClientManager* cm = nullptr;
};

TEST_F(OneGap, NormalAndHardTakeTheClear) {
  lf::Random random(5);
  for (Bot::Level level : {Bot::Level::Normal, Bot::Level::Hard}) {
    const Bot::Move m = Bot::ChooseMoveAt(level, *cm, random);
    ASSERT_GE(m.slot, 0) << static_cast<int>(level);
    EXPECT_GE(m.lines, 1) << static_cast<int>(level);
    EXPECT_TRUE(Legal(m));
  }
  // A refused drop is never chosen again, at any level.
  const Bot::Move m = Bot::ChooseMoveAt(Bot::Level::Hard, *cm, random);
  const Bot::Move again = Bot::ChooseMoveAt(Bot::Level::Hard, *cm, random, {{m.slot, m.row * 16 + m.col}});
  EXPECT_FALSE(again.slot == m.slot && again.row == m.row && again.col == m.col);
}

TEST_F(OneGap, EasySometimesMissesTheClearAndAlwaysPlaysLegally) {
  lf::Random random(9);
  int missed = 0, taken = 0;
  for (int i = 0; i < 40; ++i) {
    const Bot::Move m = Bot::ChooseMoveAt(Bot::Level::Easy, *cm, random);
    ASSERT_GE(m.slot, 0);
    EXPECT_TRUE(Legal(m));
    (m.lines > 0 ? taken : missed)++;
  }
  EXPECT_GT(missed, 0);
  EXPECT_GT(taken, 0);
}

}  // namespace
