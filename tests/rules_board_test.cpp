// The rules as plain functions and the match follower, on tables of boards:
// placement area and legality, full lines, capture with push-back, turn
// counts and results, and a follower that refuses each kind of illegal call.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Const.h"
#include "pieces/PieceCatalogue.h"
#include "platform/Log.h"
#include "rules/Board.h"
#include "rules/Match.h"

namespace {

using Common::Const;
using Rules::Cells;
using Rules::Reject;
using Rules::Square;

// A board drawn as 8 strings, row 7 first (as it stands on screen), '.' free,
// '1' / '2' a block of that side, 'x' a mark (1).
Cells Draw(const std::vector<std::string>& rows) {
  // Cells the drawing leaves free stay 0 from this initialiser. Each of the 8 strings must hold at
  // least 8 characters, because the loop indexes them without a length check.
  Cells g{};
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 8; ++c) {
      const char ch = rows[static_cast<size_t>(i)][static_cast<size_t>(c)];
      // The first string lands in row 7 and the last in row 0. A last string of "..21...."
      // therefore gives row 0 a 2 in column 2 and a 1 in column 3.
      g[7 - i][c] = static_cast<int8_t>(ch == '.' ? 0 : ch == 'x' ? 1 : ch - '0');
    }
  return g;
}

// Builds a grid from (row, column) pairs. The default 1 serves both as a mark in an area or clear
// grid and as the master's block in a block grid, so the tables below use one helper for both
// sides of a comparison.
Cells Mark(std::initializer_list<Square> cells, int v = 1) {
  Cells g{};
  for (Square q : cells) g[q.row][q.col] = static_cast<int8_t>(v);
  return g;
}

TEST(RulesBoard, PlacementAreaIsTheFreeSideNeighboursOfOwnBlocksOrRowZero) {
  struct Case {
    const char* what;
    Cells blocks;
    Cells area;
  };
  // In the opponent case the own block is at (0, 3), with a 2 on its left and a 2 above it, which
  // leaves only (0, 4). In the boxed-in case (0, 0) has no free neighbour at all, so the area
  // falls back to the whole of row 0, including its two taken cells. An area alone therefore does
  // not prove that a cell is free.
  const std::vector<Case> cases = {
      {"no block: row 0", Cells{}, Mark({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}})},
      {"lone block at (0, 0)", Mark({{0, 0}}, 1), Mark({{1, 0}, {0, 1}})},
      {"lone block at (7, 7)", Mark({{7, 7}}, 1), Mark({{6, 7}, {7, 6}})},
      {"opponent blocks only count as taken", Draw({"........", "........", "........", "........",
                                                    "........", "........", "...2....", "..21...."}),
       Mark({{0, 4}})},
      {"boxed in: all of row 0, taken cells too", Draw({"........", "........", "........", "........",
                                                         "........", "........", "2.......", "12......"}),
       Mark({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}})},
      {"no diagonals, any territory", Mark({{5, 4}}, 1), Mark({{4, 4}, {6, 4}, {5, 3}, {5, 5}})},
  };
  for (const Case& k : cases) EXPECT_EQ(Rules::PlacementArea(k.blocks, Const::MASTER), k.area) << k.what;
}

TEST(RulesBoard, ADropNeedsFreeCellsOnTheBoardAndOneInTheArea) {
  const Cells blocks = Mark({{0, 0}}, 1);
  // With one block at (0, 0) the area is (1, 0) and (0, 1). CanPlace takes this grid as an
  // argument, so it has to be worked out from the same blocks.
  const Cells area = Rules::PlacementArea(blocks, Const::MASTER);
  struct Case {
    const char* what;
    std::vector<Square> squares;
    bool ok;
  };
  // One square in the area is enough: (0, 2) is not next to the own block, but (0, 1) is. The two
  // cases after it also hold an area square, so it is the taken cell or the column of -1 that
  // refuses them.
  const std::vector<Case> cases = {
      {"touches (0, 1)", {{0, 1}, {0, 2}}, true},
      {"on the own block", {{0, 0}, {0, 1}}, false},
      {"off the board to the left", {{1, -1}, {1, 0}}, false},
      {"off the board above", {{7, 3}, {8, 3}}, false},
      {"free but outside the area", {{3, 3}, {3, 4}}, false},
      {"no squares", {}, false},
  };
  for (const Case& k : cases) EXPECT_EQ(Rules::CanPlace(blocks, area, k.squares), k.ok) << k.what;
}

TEST(RulesBoard, TheCatalogueShapesAreTheGamesPieceTable) {
  // Every piece the game deals is a shape here, wherever it stands.
  lf::Log log("rules", false);
  PieceCatalogue cat;
  // The count is asserted first because the loop below would pass without checking anything if the
  // catalogue were empty.
  ASSERT_EQ(cat.ParseTable(PieceCatalogue::Table(), log), 24);
  for (const auto& shape : cat.HoldBlockData()) {
    std::vector<Square> sq;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c)
        if (shape[r][c]) sq.push_back({r + 3, c + 1});
    EXPECT_TRUE(Rules::IsCatalogueShape(sq));
  }
  struct Case {
    const char* what;
    std::vector<Square> squares;
    bool ok;
  };
  // Touching sides is not what makes a piece: two squares on a diagonal are one, while two side by
  // side are not. An empty list is refused rather than taken as a trivial match.
  const std::vector<Case> cases = {
      {"single square", {{4, 4}}, true},
      {"diagonal pair", {{0, 0}, {1, 1}}, true},
      {"other diagonal pair", {{0, 1}, {1, 0}}, true},
      {"two side by side is no piece", {{0, 0}, {0, 1}}, false},
      {"five in a row", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, false},
      {"two apart", {{0, 0}, {0, 2}}, false},
      {"corner of three", {{3, 3}, {3, 4}, {4, 3}}, true},
      {"a scattered four", {{0, 0}, {7, 7}, {3, 3}, {5, 1}}, false},
      {"nothing", {}, false},
  };
  for (const Case& k : cases) EXPECT_EQ(Rules::IsCatalogueShape(k.squares), k.ok) << k.what;
}

TEST(RulesBoard, FullLinesCountRowsAndColumnsWhoeverFilledThem) {
  struct Case {
    const char* what;
    Cells blocks;
    int lines;
    int cleared;
  };
  // Column 3 and row 0 are both full, with blocks of both sides in each. They share the cell (0,
  // 3), so 8 + 8 - 1 = 15 cells are marked for 2 lines.
  Cells crossing = Draw({"...1....", "...2....", "...1....", "...2....", "...1....", "...2....", "...1....",
                         "12121212"});
  Cells twoRows{};
  twoRows[3].fill(2);
  twoRows[4].fill(1);
  const std::vector<Case> cases = {
      {"empty", Cells{}, 0, 0},
      {"seven of a row", Mark({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}, 1), 0, 0},
      {"a row and a column crossing", crossing, 2, 15},
      {"two rows of both sides", twoRows, 2, 16},
  };
  for (const Case& k : cases) {
    // FullLines returns the number of lines and marks their cells in this grid. The marks are 1,
    // so adding them up gives the number of distinct cells.
    Cells clear{};
    EXPECT_EQ(Rules::FullLines(k.blocks, clear), k.lines) << k.what;
    int n = 0;
    for (auto& row : clear)
      for (int8_t v : row) n += v;
    EXPECT_EQ(n, k.cleared) << k.what;
  }
}

TEST(RulesBoard, CaptureTakesTheOpponentsRowsNearestTheBorder) {
  struct Case {
    int rows, lines, after;
  };
  // The row count grows by one for each line and stops at 8: 6 + 3 and 7 + 16 both end there. The
  // last case shows that a side with no rows can still capture one.
  for (const Case k : std::vector<Case>{{4, 1, 5}, {4, 2, 6}, {6, 3, 8}, {7, 16, 8}, {0, 1, 1}}) {
    const Cells owners = Rules::CaptureOwners(Rules::OwnerBand(Const::MASTER, k.rows), Const::MASTER, k.lines);
    EXPECT_EQ(owners, Rules::OwnerBand(Const::MASTER, k.after)) << k.rows << " + " << k.lines;
    EXPECT_EQ(Rules::RowsAfterCapture(k.rows, k.lines, true), k.after);
    // The same capture from the losing side: its 8 - rows shrink to 8 - after. With 6 rows and 3
    // lines, the loser goes from 2 to 0 and not below.
    EXPECT_EQ(Rules::RowsAfterCapture(8 - k.rows, k.lines, false), 8 - k.after);
  }
}

TEST(RulesBoard, PushBackMovesTheLosersRowsTowardItsEdgeAndPushesOffTheEdgeRows) {
  struct Case {
    const char* what;
    // Row 0 is the loser's own edge here, so a push lowers the row number.
    Cells before;  // the loser's numbering
    int loserRows, lines;
    Cells after;
    int destroyed;
  };
  // In the first case one line moves each block down a row: (0, 0) leaves the board, (1, 2)
  // becomes (0, 2) and (3, 5) becomes (2, 5). In the second, the loser holds rows 0 to 3, so the
  // block in row 5 does not move.
  const std::vector<Case> cases = {
      {"rows 0, 1 and 3 with one line", Mark({{0, 0}, {1, 2}, {3, 5}}, 2), 4, 1, Mark({{0, 2}, {2, 5}}, 2), 1},
      {"blocks beyond the loser's rows stay", Mark({{1, 1}, {5, 5}}, 1), 4, 1, Mark({{0, 1}, {5, 5}}, 1), 0},
      {"all pushed off", Mark({{0, 0}, {1, 1}, {2, 2}}, 2), 3, 3, Cells{}, 3},
      {"two lines", Mark({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1), 4, 2, Mark({{0, 0}, {1, 0}}, 1), 2},
  };
  for (const Case& k : cases) {
    // PushBack changes the board it is given, so each case works on a copy.
    Cells b = k.before;
    const auto pushes = Rules::PushBack(b, k.loserRows, k.lines);
    EXPECT_EQ(b, k.after) << k.what;
    int destroyed = 0;
    // A block pushed off the board is still reported as a move, with a negative target row. The
    // comparison adds 1 for each of those.
    for (const auto& p : pushes) destroyed += p.toRow < 0;
    EXPECT_EQ(destroyed, k.destroyed) << k.what;
  }
}

TEST(RulesBoard, TurnLimitAndResults) {
  EXPECT_FALSE(Rules::TurnLimitReached(15));
  EXPECT_TRUE(Rules::TurnLimitReached(16));
  EXPECT_EQ(Rules::TurnsLeftAfter(1), 14);
  EXPECT_EQ(Rules::TurnLimitResult(5), (Rules::Result{Const::MASTER, false}));
  EXPECT_EQ(Rules::TurnLimitResult(3), (Rules::Result{Const::GUEST, false}));
  // A draw at 4 rows each still carries the master in the winner field, so the draw flag has to be
  // read before the winner.
  EXPECT_EQ(Rules::TurnLimitResult(4), (Rules::Result{Const::MASTER, true}));
}

// --- the follower -------------------------------------------------------------------

constexpr int M = Const::MASTER;
// These two serve as the side making a call and also as the value written in a block grid. A call
// whose side and grid value differ is refused as BadSide below.
constexpr int G = Const::GUEST;

TEST(RulesMatch, EachKindOfIllegalCallIsRefusedAndChangesNothing) {
  // The snapshots fresh, placed, nearLine and lined build on one another by copying. The cases
  // below run on copies of them too, so no case sees what another one did.
  Rules::Match fresh;
  ASSERT_EQ(fresh.Start(M), Reject::None);
  Rules::Match placed = fresh;
  ASSERT_EQ(placed.Place(M, Mark({{0, 3}}, M)), Reject::None);

  // The master fills its row 0 but one cell over its first turns, the guest passes.
  Rules::Match nearLine = fresh;
  // Column 0 is allowed because an empty board opens row 0, and each later cell is next to the one
  // before it. After seven rounds row 0 has 7 blocks, one short of a line.
  for (int c = 0; c < 7; ++c) {
    ASSERT_EQ(nearLine.Place(M, Mark({{0, c}}, M)), Reject::None) << c;
    ASSERT_EQ(nearLine.EndTurn(M, M), Reject::None);
    ASSERT_EQ(nearLine.EndTurn(G, G), Reject::None);
  }
  // Here the eighth cell is placed and the line is full but not yet cleared, with the master still
  // to act. The clear cases need just this moment.
  Rules::Match lined = nearLine;
  ASSERT_EQ(lined.Place(M, Mark({{0, 7}}, M)), Reject::None);

  Cells rowZero{};
  rowZero[0].fill(1);
  // The match starts with 4 rows a side, so one line gives the master 5. This is the owner grid an
  // accepted one-line clear must carry.
  const Cells owners5 = Rules::OwnerBand(M, 5);

  struct Case {
    const char* what;
    const Rules::Match* state;
    std::function<Reject(Rules::Match&)> call;
    Reject want;
  };
  const std::vector<Case> cases = {
      {"guest starts the match", &fresh, [](Rules::Match& m) { return m.Start(G); }, Reject::NotStarter},
      {"second start", &fresh, [](Rules::Match& m) { return m.Start(M); }, Reject::NotStarter},
      {"guest places in the master's turn", &fresh, [](Rules::Match& m) { return m.Place(G, Mark({{0, 0}}, G)); },
       Reject::NotYourTurn},
      {"ten squares", &fresh,
       [](Rules::Match& m) {
         // Eight squares in row 0 and two in row 1 make ten. All are free and some are in the
         // area, so the shape itself is the reason for the refusal.
         Cells g{};
         for (int c = 0; c < 8; ++c) g[0][c] = M;
         g[1][0] = g[1][1] = M;
         return m.Place(M, g);
       },
       Reject::NotAPiece},
      {"far from the own area", &fresh, [](Rules::Match& m) { return m.Place(M, Mark({{5, 5}}, M)); },
       Reject::OutsideArea},
      {"on a taken cell", &placed,
       [](Rules::Match& m) {
         // Both turns are played out first, otherwise the call would be refused as a second
         // placement. Neither square is in the free area around (0, 3), so the expected reason
         // also shows that a taken cell is reported before an area miss.
         m.EndTurn(M, M);
         m.EndTurn(G, G);
         return m.Place(M, Mark({{0, 3}, {1, 4}}, M));
       },
       Reject::CellTaken},
      {"a second placement", &placed, [](Rules::Match& m) { return m.Place(M, Mark({{1, 3}}, M)); },
       Reject::SecondPlacement},
      {"a grid of the other side's value", &fresh, [](Rules::Match& m) { return m.Place(M, Mark({{0, 0}}, G)); },
       Reject::BadSide},
      {"skipping the line check", &lined, [](Rules::Match& m) { return m.EndTurn(M, M); }, Reject::LinesNotCleared},
      {"a clear with no full line", &placed,
       [&](Rules::Match& m) { return m.Clear(M, rowZero, owners5, 1); }, Reject::NoFullLine},
      {"a clear of other cells", &lined,
       [&](Rules::Match& m) {
         // Row 0 stays correctly marked, and one extra cell is enough to refuse the whole clear.
         Cells c = rowZero;
         c[3][3] = 1;
         return m.Clear(M, c, owners5, 1);
       },
       Reject::WrongClearGrid},
      {"a line count that does not match", &lined, [&](Rules::Match& m) { return m.Clear(M, rowZero, owners5, 2); },
       Reject::WrongLineCount},
      {"an owner grid of the whole board", &lined,
       [&](Rules::Match& m) { return m.Clear(M, rowZero, Rules::OwnerBand(M, 8), 1); }, Reject::WrongOwnerGrid},
      {"a turn change out of turn", &fresh, [](Rules::Match& m) { return m.EndTurn(G, G); }, Reject::NotYourTurn},
      {"a turn change for the other side", &fresh, [](Rules::Match& m) { return m.EndTurn(M, G); },
       Reject::BadSide},
      {"a win on the first turn", &fresh, [](Rules::Match& m) { return m.End(M, M, false); }, Reject::WrongResult},
      {"the guest claims a win", &fresh, [](Rules::Match& m) { return m.End(G, G, false); }, Reject::WrongResult},
  };
  for (const Case& k : cases) {
    Rules::Match m = *k.state;
    Rules::Match before = m;
    const Reject got = k.call(m);
    EXPECT_EQ(got, k.want) << k.what << ": " << Rules::ReasonText(got);
    // The taken-cell case is left out because its own two turn changes alter the match before the
    // refused call. A wrong reason has already failed above, so the state is compared only when
    // the reason is right.
    if (got == k.want && k.want != Reject::CellTaken) {
      EXPECT_EQ(m.Blocks(), before.Blocks()) << k.what;
      EXPECT_EQ(m.State(), before.State()) << k.what;
      EXPECT_EQ(m.Mover(), before.Mover()) << k.what;
    }
  }

  // The honest line clear is taken, and the turn goes on.
  Rules::Match m = lined;
  ASSERT_EQ(m.Clear(M, rowZero, owners5, 1), Reject::None);
  EXPECT_EQ(m.RowsOf(M), 5);
  EXPECT_EQ(m.RowsOf(G), 3);
  // The guest never placed a block and row 0 held all of the master's, so the clear leaves an
  // empty board.
  EXPECT_EQ(m.Blocks(), Cells{});
  EXPECT_EQ(m.EndTurn(M, M), Reject::None);
  EXPECT_EQ(m.Mover(), G);
}

TEST(RulesMatch, TheResultIsTheOneTheCountsGive) {
  // These row counts give a guest win, a draw and a master win at the turn limit.
  for (const int masterRows : {3, 4, 5}) {
    Rules::Match m;
    m.SetMasterRows(masterRows);
    ASSERT_EQ(m.Start(M), Reject::None);
    // Fifteen full rounds reach the limit. The early claim in the middle of each round is refused,
    // even in the last one, because the guest still has its turn.
    for (int t = 0; t < 15; ++t) {
      ASSERT_EQ(m.EndTurn(M, M), Reject::None);
      EXPECT_EQ(m.End(M, M, false), Reject::WrongResult);
      ASSERT_EQ(m.EndTurn(G, G), Reject::None);
    }
    ASSERT_EQ(m.State(), Rules::Match::Phase::Result);
    EXPECT_EQ(m.EndTurn(M, M), Reject::TurnNotOver);
    const Rules::Result want = Rules::TurnLimitResult(masterRows);
    EXPECT_EQ(m.End(G, want.winner, want.draw), Reject::WrongResult) << "only the master's copy ends it";
    // For the draw this swaps in the guest with the draw flag still set, so a draw is accepted
    // only with the winner value that TurnLimitResult gives.
    EXPECT_EQ(m.End(M, Rules::Other(want.winner), want.draw), Reject::WrongResult);
    EXPECT_EQ(m.End(M, want.winner, want.draw), Reject::None);
    EXPECT_EQ(m.End(M, want.winner, want.draw), Reject::MatchOver);
    EXPECT_EQ(m.Place(G, Mark({{0, 0}}, G)), Reject::MatchOver);
  }

  // Eight rows after a capture: the clearer's win and nothing else.
  Rules::Match m;
  m.SetMasterRows(7);
  Cells rowZero{};
  rowZero[0].fill(1);
  Cells seven{};
  for (int c = 0; c < 7; ++c) seven[0][c] = M;
  // No Start is called in this part: after Seed the master can place at once. The seeded row lacks
  // only column 7, and the next placement fills it.
  m.Seed(seven);
  ASSERT_EQ(m.Place(M, Mark({{0, 7}}, M)), Reject::None);
  // Seven rows and one line make 8, the whole board. The match then waits for its result, which is
  // why the turn change below is refused.
  ASSERT_EQ(m.Clear(M, rowZero, Rules::OwnerBand(M, 8), 1), Reject::None);
  EXPECT_EQ(m.EndTurn(M, M), Reject::TurnNotOver);
  EXPECT_EQ(m.End(M, M, false), Reject::None);
}

}  // namespace
