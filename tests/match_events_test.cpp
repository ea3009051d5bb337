// The match's events, as the views that follow it see them on both copies:
// a placement, a clear with its capture, the turn change and the end, each
// once, in the order the match runs them, with the sides and grids in each
// copy's own view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Const.h"
#include "match/ClientManager.h"
#include "match/MatchEvents.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;

// Every event of one copy, as one line each.
struct Log {
  std::vector<std::string> lines;
  void Follow(ClientManager* cm) {
    MatchEvents& e = cm->Events();
    e.placed.Subscribe([this](const MatchEvents::Placed& p) {
      int squares = 0;
      for (const auto& row : p.grid)
        for (int v : row) squares += v != 0;
      lines.push_back("placed " + std::to_string(p.side) + (p.local ? " local " : " remote ") + std::to_string(squares));
    });
    e.cleared.Subscribe([this](const MatchEvents::Cleared& c) {
      lines.push_back("cleared " + std::to_string(c.side) + (c.local ? " local " : " remote ") + std::to_string(c.lines));
    });
    e.captured.Subscribe([this](const MatchEvents::Captured& c) {
      lines.push_back("captured " + std::string(c.local ? "local " : "remote ") + std::to_string(c.rowsBefore) + "->" +
                      std::to_string(c.rowsAfter));
    });
    e.turnChanged.Subscribe([this](const MatchEvents::TurnChanged& t) {
      lines.push_back("turn " + std::to_string(t.mover) + (t.myTurn ? " mine" : " theirs"));
    });
    e.ended.Subscribe([this](const MatchEvents::Ended& x) { lines.push_back("ended " + x.result); });
  }
};

// A started match whose two copies' events are logged from now on.
class MatchEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe::StartMatch(tc));
    a.Follow(ClientOf(tc.A()));
    b.Follow(ClientOf(tc.B()));
  }
  TwoCopies tc;
  Log a, b;
};

BoardGrid One(int r, int c, int v) {
  BoardGrid g = Common::MakeGrid();
  g[r][c] = v;
  return g;
}

TEST_F(MatchEventsTest, APlacementWithoutALineIsPlacedThenTheTurnOnBothCopies) {
  ClientOf(tc.A())->UpdateBlockList(One(0, 0, Const::MASTER));
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(a.lines, (std::vector<std::string>{"placed 1 local 1", "turn 2 theirs"}));
  EXPECT_EQ(b.lines, (std::vector<std::string>{"placed 1 remote 1", "turn 2 mine"}));
}

TEST_F(MatchEventsTest, AFullRowIsClearedAndCapturedBeforeTheTurnChanges) {
  BoardGrid row = Common::MakeGrid();
  for (int c = 0; c < 7; ++c) row[0][c] = 1;
  probe::SeedBlocks(tc, Const::MASTER, row);
  a.lines.clear();  // the seeded blocks arrive as a placement too
  b.lines.clear();
  ClientOf(tc.A())->UpdateBlockList(One(0, 7, Const::MASTER));
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(a.lines, (std::vector<std::string>{"placed 1 local 1", "cleared 1 local 1", "captured local 4->5",
                                               "turn 2 theirs"}));
  EXPECT_EQ(b.lines, (std::vector<std::string>{"placed 1 remote 1", "cleared 1 remote 1", "captured remote 4->3",
                                               "turn 2 mine"}));
}

TEST_F(MatchEventsTest, TheEndIsRaisedOnceOnEachCopyWithItsOwnResult) {
  ASSERT_TRUE(probe::WinMatch(tc, tc.A()));
  tc.Step(120);  // nothing more follows the end
  auto ends = [](const Log& l) {
    std::vector<std::string> out;
    for (const std::string& s : l.lines)
      if (s.rfind("ended", 0) == 0) out.push_back(s);
    return out;
  };
  EXPECT_EQ(ends(a), (std::vector<std::string>{"ended Win"}));
  EXPECT_EQ(ends(b), (std::vector<std::string>{"ended Lose"}));
  EXPECT_EQ(a.lines.back(), "ended Win");
}

}  // namespace
