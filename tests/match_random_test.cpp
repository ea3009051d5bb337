// Whole matches of two copies with random legal drops, passes and time-outs.
// After every turn both boards are 180-degree turns of each other (blocks and
// owners), the row counts add up to 8 and no hand holds two pieces of one
// group; at the end both stores show the matching rating and gacha changes.
// The rules' followed match agrees with both boards and the result, and the
// room server's referee, shown every call, refuses none.
// LINEFRONT_RANDOM_MATCHES=300 plays more seeds than the default handful.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/RefereeWatch.h"

namespace {

using Common::Const;

// One test per seed, so that they run side by side; a few seconds each with sanitizers on.
int Seeds() {
  const char* n = std::getenv("LINEFRONT_RANDOM_MATCHES");
  const int k = n ? std::atoi(n) : 0;
  return k > 0 ? k : 6;
}

Rules::Cells CellsOf(const BoardGrid& g) {
  Rules::Cells c{};
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 8; ++col) c[r][col] = static_cast<int8_t>(g[r][col]);
  return c;
}

// The followed match of each copy against what that copy shows.
void CheckRules(TwoCopies& tc, int seed, int turn) {
  for (lf::App* app : {&tc.A(), &tc.B()}) {
    ClientManager* cm = ClientOf(*app);
    const Rules::Match& m = cm->RulesState();
    const int side = cm->PlayerTypeint();
    ASSERT_EQ(m.BlocksOf(side), CellsOf(probe::Blocks(*app))) << "seed " << seed << " turn " << turn;
    ASSERT_EQ(m.RowsOf(side), cm->TerritoryLineNum()) << "seed " << seed << " turn " << turn;
    ASSERT_EQ(m.Mover(), cm->TurnFlg()) << "seed " << seed << " turn " << turn;
    ASSERT_EQ(m.TurnCnt(side), cm->TurnCnt()) << "seed " << seed << " turn " << turn;
  }
}

void CheckTurn(TwoCopies& tc, int seed, int turn) {
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  const BoardGrid blocksA = probe::Blocks(tc.A()), ownersA = probe::Owners(tc.A());
  ASSERT_EQ(blocksA, Common::TurnGrid(probe::Blocks(tc.B()))) << "seed " << seed << " turn " << turn;
  ASSERT_EQ(ownersA, Common::TurnGrid(probe::Owners(tc.B()))) << "seed " << seed << " turn " << turn;
  ASSERT_EQ(a->TerritoryLineNum() + b->TerritoryLineNum(), 8) << "seed " << seed << " turn " << turn;
  CheckRules(tc, seed, turn);
  for (int r = 0; r < 8; ++r)
    ASSERT_EQ(ownersA[r], std::vector<int>(8, r < a->TerritoryLineNum() ? Const::MASTER : Const::GUEST))
        << "seed " << seed << " turn " << turn << " row " << r;
  for (ClientManager* cm : {a, b}) {
    std::set<int> groups;
    for (const HoldBlock* hb : cm->HoldBlockList()) groups.insert(hb->BlockGroupID());
    ASSERT_EQ(groups.size(), 3u) << "seed " << seed << " turn " << turn;
  }
}

class RandomMatch : public ::testing::TestWithParam<int> {};

TEST_P(RandomMatch, BoardsStayTurnedCopiesAndResultsMatch) {
  {
    const int seed = GetParam();
    TwoCopiesOptions o;
    o.seedA = static_cast<uint64_t>(seed) * 2 + 1;
    o.seedB = static_cast<uint64_t>(seed) * 2 + 2;
    TwoCopies tc(o);
    ASSERT_TRUE(probe::StartMatch(tc)) << "seed " << seed;
    ClientManager* a = ClientOf(tc.A());
    ClientManager* b = ClientOf(tc.B());
    RefereeWatch referee(tc);
    std::mt19937 rnd(static_cast<uint32_t>(seed));
    int turns = 0, drops = 0, passes = 0, timeouts = 0;

    while (true) {
      ASSERT_TRUE(probe::StepUntilSettled(tc, 3000)) << "seed " << seed << " turn " << turns;
      if (a->GameEndFlg() || b->GameEndFlg()) break;
      CheckTurn(tc, seed, turns);
      if (HasFatalFailure()) return;
      ASSERT_LT(++turns, 31) << "seed " << seed;

      lf::App& mover = probe::Mover(tc);
      ClientManager* cm = ClientOf(mover);
      std::vector<std::tuple<int, int, int>> legal;
      for (int i = 0; i < 3; ++i)
        for (auto [r, c] : probe::LegalDrops(mover, i)) legal.emplace_back(i, r, c);
      const int roll = static_cast<int>(rnd() % 100);
      if (!legal.empty() && roll < 84) {
        const auto [i, r, c] = legal[rnd() % legal.size()];
        Drop(mover, i, r, c, &tc);
        ASSERT_TRUE(cm->BlockSetFlg()) << "seed " << seed << " turn " << turns << ": legal drop refused";
        ++drops;
      } else if (roll < 94 || timeouts > 0) {  // a time-out costs 30 s of frames: one per match at most
        cm->PassTurn();
        ++passes;
      } else {
        const int side = cm->TurnFlg();
        ASSERT_TRUE(tc.StepUntil([&] { return cm->TurnFlg() != side || cm->GameEndFlg(); }, 1900));
        ++timeouts;
      }
    }
    ASSERT_TRUE(tc.StepUntil([&] { return a->GameEndFlg() && b->GameEndFlg() && !b->DeleteNowFlg(); }, 600));
    tc.Step(2);

    const std::string ra = MainOf(tc.A())->VictoryView()->_victoryText->text;
    const std::string rb = MainOf(tc.B())->VictoryView()->_victoryText->text;
    const std::string rateA = tc.A().store().GetString(Const::PLAYER_RATE_KEY, "1500");
    const std::string rateB = tc.B().store().GetString(Const::PLAYER_RATE_KEY, "1500");
    const int gachaA = tc.A().store().GetInt(Const::PANEL_GACHA_POINT, 0);
    const int gachaB = tc.B().store().GetInt(Const::PANEL_GACHA_POINT, 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + ra + " after " + std::to_string(turns) + " turns, " +
                 std::to_string(drops) + " drops, " + std::to_string(passes) + " passes, " +
                 std::to_string(timeouts) + " time-outs");
    if (ra == "Draw") {
      EXPECT_EQ(rb, "Draw");
      EXPECT_EQ(a->TerritoryLineNum(), 4);
      EXPECT_EQ(rateA, "1500");
      EXPECT_EQ(rateB, "1500");
      EXPECT_EQ(gachaA + gachaB, 0);
    } else {
      ASSERT_TRUE(ra == "Win" || ra == "Lose") << ra;
      const bool aWon = ra == "Win";
      EXPECT_EQ(rb, aWon ? "Lose" : "Win");
      EXPECT_EQ(aWon, a->TerritoryLineNum() > 4);
      EXPECT_EQ(rateA, aWon ? "1515" : "1485");
      EXPECT_EQ(rateB, aWon ? "1485" : "1515");
      EXPECT_EQ(gachaA, aWon ? 1 : 0);
      EXPECT_EQ(gachaB, aWon ? 0 : 1);
    }
    EXPECT_FALSE(tc.A().rooms().InRoom());
    EXPECT_FALSE(tc.B().rooms().InRoom());
    // The rules gave this result on both copies, and the referee took every call.
    for (ClientManager* cm : {a, b}) {
      const Rules::Match& m = cm->RulesState();
      EXPECT_EQ(m.State(), Rules::Match::Phase::Ended);
      const std::string want = m.Expected().draw ? "Draw" : m.Expected().winner == cm->PlayerTypeint() ? "Win" : "Lose";
      EXPECT_EQ(cm == a ? ra : rb, want);
    }
    EXPECT_EQ(referee.Rejected(), 0) << referee.FirstRejection();
    EXPECT_GT(referee.Judged(), turns);
    EXPECT_EQ(referee.Referee().Match().State(), Rules::Match::Phase::Ended);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomMatch, ::testing::Range(1, Seeds() + 1));

}  // namespace
