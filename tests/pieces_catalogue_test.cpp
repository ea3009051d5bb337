// The piece catalogue: the built-in table and the three dealing rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pieces/PieceCatalogue.h"
#include "platform/Log.h"
#include "platform/Random.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

// One expected catalogue entry. Squares are zero-based row and column in a 5 x 5 grid, and the
// position of an entry in the list below is the line number the tests use, so reordering entries
// breaks them.
struct TableLine {
  int group;
  Cells squares;  // (r, c)
};

// The table as the game's rules describe it, line by line.
const std::vector<TableLine> kExpected = {
    {1, {{2, 2}}},
    {2, {{2, 1}, {2, 2}, {3, 2}}},
    {2, {{1, 2}, {2, 1}, {2, 2}}},
    {2, {{2, 2}, {2, 3}, {3, 2}}},
    {2, {{1, 2}, {2, 2}, {2, 3}}},
    {3, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
    {3, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
    {4, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
    {5, {{1, 2}, {2, 1}, {2, 2}, {2, 3}}},
    {5, {{2, 1}, {2, 2}, {2, 3}, {3, 2}}},
    {6, {{1, 2}, {2, 2}, {2, 3}, {3, 2}}},
    {6, {{1, 2}, {2, 1}, {2, 2}, {3, 2}}},
    {7, {{1, 1}, {2, 1}, {2, 2}, {2, 3}}},
    {7, {{1, 3}, {2, 1}, {2, 2}, {2, 3}}},
    {7, {{2, 1}, {2, 2}, {2, 3}, {3, 1}}},
    {7, {{2, 1}, {2, 2}, {2, 3}, {3, 3}}},
    {8, {{1, 1}, {1, 2}, {2, 2}, {2, 3}}},
    {8, {{1, 2}, {1, 3}, {2, 1}, {2, 2}}},
    {9, {{1, 1}, {2, 1}, {2, 2}, {3, 2}}},
    {9, {{1, 3}, {2, 2}, {2, 3}, {3, 2}}},
    {10, {{1, 1}, {2, 2}}},
    {10, {{1, 3}, {2, 2}}},
    {11, {{2, 1}, {2, 2}, {2, 3}}},
    {11, {{1, 2}, {2, 2}, {3, 2}}},
};

// Scans row by row and left to right, so the pairs come out in ascending order. The expected
// squares must be written in that same order, because the two lists are compared element by
// element.
Cells SquaresOf(const PieceShape& s) {
  Cells out;
  for (int r = 0; r < static_cast<int>(s.size()); ++r)
    for (int c = 0; c < static_cast<int>(s[r].size()); ++c)
      if (s[r][c] == 1) out.emplace_back(r, c);
  return out;
}

// A catalogue loaded with a seeded random source, so a failing seed can be replayed. Loading runs
// in the constructor body, once the log, the random source and the catalogue all exist.
struct Fixture {
  explicit Fixture(uint64_t seed) : log("catalogue", false), random(seed) { cat.LoadBlockListFile(random, log); }
  // Table line of a dealt shape (the catalogue hands out its own shapes).
  int Take() {
    // Must stay a reference: the line number is the distance of this element from the start of the
    // catalogue's own storage, and a copy would have an unrelated address.
    const PieceShape& s = cat.GetBlockData();
    return static_cast<int>(&s - cat._holdBlockData.data());
  }
  // Does no range check, so a line obtained from Take has to be checked against 0 to 23 first.
  int GroupOf(int line) const { return cat._holdBlockGroupList[static_cast<size_t>(line)]; }
  lf::Log log;
  lf::Random random;
  PieceCatalogue cat;
};

TEST(PieceCatalogue, BuiltInTableParsesToTheTwentyFourShapes) {
  lf::Log log("catalogue", false);
  PieceCatalogue cat;
  ASSERT_EQ(cat.ParseTable(PieceCatalogue::Table(), log), 24);
  // Stops the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(cat._holdBlockData.size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(cat._holdBlockGroupList[i], kExpected[i].group);
    ASSERT_EQ(cat._holdBlockData[i].size(), 5u);
    for (const auto& row : cat._holdBlockData[i]) EXPECT_EQ(row.size(), 5u);
    EXPECT_EQ(SquaresOf(cat._holdBlockData[i]), kExpected[i].squares);
  }
  // Parsing alone leaves the dealing order unshuffled, 0 to 23, with the next position at 0.
  std::vector<int> identity(24);
  for (int i = 0; i < 24; ++i) identity[static_cast<size_t>(i)] = i;
  EXPECT_EQ(cat._blockSelectedList, identity);
  EXPECT_EQ(cat._blockListKey, 0);
}

TEST(PieceCatalogue, ParseStopsAtAnEmptyLineAndSkipsMalformedLines) {
  lf::Log log("catalogue", false);
  PieceCatalogue cat;
  const std::string single = "0:0:0:0:0,0:0:0:0:0,0:0:1:0:0,0:0:0:0:0,0:0:0:0:0";
  const std::string text = single + "\t1\n" +          // good
                           single + "\n" +             // no group
                           "0:0:1,0:0:0\t2\n" +        // not 5 x 5
                           single + "\tx\n" +          // group not a number
                           single + "\t4\n" +          // good
                           "\n" + single + "\t5";      // after the empty line: never read
  EXPECT_EQ(cat.ParseTable(text, log), 2);
  // Kept lines are numbered without gaps: the fifth input line becomes index 1, not 4.
  EXPECT_EQ(cat._holdBlockGroupList, (std::vector<int>{1, 4}));
  EXPECT_EQ(cat._blockSelectedList, (std::vector<int>{0, 1}));
  // The three are the missing group, the wrong size and the non-numeric group. The empty line ends
  // parsing without being counted.
  EXPECT_EQ(log.Count("malformed"), 3);
}

TEST(PieceCatalogue, OpeningArrangementSwapsForwardUntilFiveGroupsWithoutStraightFour) {
  lf::Log log("catalogue", false);
  PieceCatalogue cat;
  cat.ParseTable(PieceCatalogue::Table(), log);
  // Lines by group: 5 (g3), 6 (g3), 1 (g2), 2 (g2), 0 (g1), then 7 (g4), 8 (g5), 3 (g2), 10 (g6), 12 (g7) ...
  cat._blockSelectedList = {5, 6, 1, 2, 0, 7, 8, 3, 10, 12, 4, 9, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  cat.ApplyOpeningArrangement();
  // p0: 5<->7 (q6) -> g4.  p1: 6<->8 (q7) -> g5.  p2: 1 -> g2.  p3: 2<->3 (q8) g2 again,
  // 3<->10 (q9) -> g6.  p4: 0 -> g1.
  EXPECT_EQ(std::vector<int>(cat._blockSelectedList.begin(), cat._blockSelectedList.begin() + 10),
            (std::vector<int>{7, 8, 1, 10, 0, 5, 6, 2, 3, 12}));
}

TEST(PieceCatalogue, OpeningArrangementEndsWhenTheSwapPositionRunsOut) {
  lf::Log log("catalogue", false);
  PieceCatalogue cat;
  const std::string line = "0:0:0:0:0,0:0:0:0:0,0:0:1:0:0,0:0:0:0:0,0:0:0:0:0\t2";
  std::string text;
  // Seven lines leave just two swap partners, indexes 5 and 6, beyond the five opening places. The
  // newline goes before each line but the first, so the text has no trailing empty line.
  for (int i = 0; i < 7; ++i) text += (i ? "\n" : "") + line;
  ASSERT_EQ(cat.ParseTable(text, log), 7);
  cat.ApplyOpeningArrangement();  // one group only: must stop, not spin
  // Sorting ignores which swaps were made and checks only that no line was lost or duplicated.
  std::vector<int> sorted = cat._blockSelectedList;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(PieceCatalogue, DealingRulesHoldForManySeeds) {
  bool straightFourOpensALaterOrder = false;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Fixture f(seed);
    for (int order = 0; order < 4; ++order) {
      std::vector<int> lines;
      for (int i = 0; i < 24; ++i) {
        const int peek = f.cat.GetBlockGroupData();
        EXPECT_EQ(peek, f.cat.GetBlockGroupData());  // peeking does not advance
        const int line = f.Take();
        // Fatal checks, because GroupOf indexes with this value next.
        ASSERT_GE(line, 0);
        ASSERT_LT(line, 24);
        EXPECT_EQ(f.GroupOf(line), peek);
        lines.push_back(line);
      }
      // The 24th piece started a new order at once.
      EXPECT_EQ(f.cat._blockListKey, 0);
      // The peek must already come from the new order, not from the one just used up.
      EXPECT_EQ(f.cat.GetBlockGroupData(), f.GroupOf(f.cat._blockSelectedList[0]));
      // 24 distinct lines in 24 draws means each order deals every shape exactly once.
      std::set<int> distinct(lines.begin(), lines.end());
      EXPECT_EQ(distinct.size(), 24u) << "order " << order;
      std::set<int> groups;
      for (int i = 0; i < 5; ++i) groups.insert(f.GroupOf(lines[static_cast<size_t>(i)]));
      if (order == 0) {
        EXPECT_EQ(groups.size(), 5u);
        EXPECT_EQ(groups.count(PieceCatalogue::kStraightFourGroup), 0u);
      } else if (f.GroupOf(lines[0]) == PieceCatalogue::kStraightFourGroup) {
        // One hit is enough. With 300 seeds and three later orders each there are 900 chances, so
        // an even shuffle at 2 in 24 would give about 75.
        straightFourOpensALaterOrder = true;
      }
    }
  }
  // Only the first order is arranged (2 of 24 lines open with a straight four).
  EXPECT_TRUE(straightFourOpensALaterOrder);
}

TEST(PieceCatalogue, DifferentSeedsGiveDifferentOrders) {
  Fixture a(11), b(12);
  EXPECT_NE(a.cat._blockSelectedList, b.cat._blockSelectedList);
}

TEST(PieceCatalogue, EmptyCatalogueDealsNothingSafely) {
  // Built directly because Fixture would load the table. Group 0 belongs to no table line, whose
  // groups run from 1 to 11, so it can't be mistaken for a real piece.
  PieceCatalogue cat;
  EXPECT_EQ(cat.GetBlockGroupData(), 0);
  EXPECT_TRUE(cat.GetBlockData().empty());
}

}  // namespace
