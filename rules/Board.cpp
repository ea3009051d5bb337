/*
 * Answers the questions the rules ask of a board: where a piece may go, whether it is a known
 * shape, which lines are full, and what a capture does to rows and blocks. The functions keep no
 * state; they work on the grids passed in, each in the numbering of one side, and the caller must
 * turn a grid before asking for the other side. For a move, PlacementArea feeds CanPlace; for a
 * clear, FullLines gives the line count that CaptureOwners, RowsAfterCapture and PushBack take.
 */
#include "rules/Board.h"

#include <algorithm>

namespace Rules {

namespace {

// The catalogue's 24 shapes as (row, column) squares of their 5 x 5 matrix.
struct Shape {
  // Only the first `n` entries of `sq` belong to the shape; the rest are zero filler and must not
  // be compared.
  int n;
  Square sq[4];
};
// Shapes are matched by shifting only, never by rotating, so each orientation needs its own entry.
constexpr Shape kShapes[] = {
    {1, {{2, 2}}},                                  // single square
    {3, {{2, 1}, {2, 2}, {3, 2}}},                  // corners of three
    {3, {{1, 2}, {2, 1}, {2, 2}}},
    {3, {{2, 2}, {2, 3}, {3, 2}}},
    {3, {{1, 2}, {2, 2}, {2, 3}}},
    {4, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},          // straight fours
    {4, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
    {4, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},          // square of four
    {4, {{1, 2}, {2, 1}, {2, 2}, {2, 3}}},          // T, bar across
    {4, {{2, 1}, {2, 2}, {2, 3}, {3, 2}}},
    {4, {{1, 2}, {2, 2}, {2, 3}, {3, 2}}},          // T, bar upright
    {4, {{1, 2}, {2, 1}, {2, 2}, {3, 2}}},
    {4, {{1, 1}, {2, 1}, {2, 2}, {2, 3}}},          // L of four
    {4, {{1, 3}, {2, 1}, {2, 2}, {2, 3}}},
    {4, {{2, 1}, {2, 2}, {2, 3}, {3, 1}}},
    {4, {{2, 1}, {2, 2}, {2, 3}, {3, 3}}},
    {4, {{1, 1}, {1, 2}, {2, 2}, {2, 3}}},          // skew fours across
    {4, {{1, 2}, {1, 3}, {2, 1}, {2, 2}}},
    {4, {{1, 1}, {2, 1}, {2, 2}, {3, 2}}},          // skew fours upright
    {4, {{1, 3}, {2, 2}, {2, 3}, {3, 2}}},
    {2, {{1, 1}, {2, 2}}},                          // two squares meeting at a corner
    {2, {{1, 3}, {2, 2}}},
    {3, {{2, 1}, {2, 2}, {2, 3}}},                  // straight threes
    {3, {{1, 2}, {2, 2}, {3, 2}}},
};

bool OnBoard(int r, int c) { return r >= 0 && r < kRows && c >= 0 && c < kCols; }

// Squares sorted row by row, as offsets from the first.
std::vector<Square> Normalised(std::vector<Square> s) {
  // The order must be fixed before the first square is taken as origin, so that equal shapes give
  // equal lists. Column offsets can be negative: (1,2), (2,1), (2,2) becomes (0,0), (1,-1), (1,0).
  std::sort(s.begin(), s.end(), [](Square a, Square b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  if (s.empty()) return s;
  const Square first = s.front();
  for (Square& q : s) q = {q.row - first.row, q.col - first.col};
  return s;
}

}  // namespace

Cells Turn(const Cells& g) {
  // A separate grid is needed: turning in place would overwrite cells not yet read.
  Cells t{};
  TurnInto(g, t);
  return t;
}

Cells OwnerBand(int side, int rows) {
  Cells o{};
  for (int r = 0; r < kRows; ++r) o[r].fill(static_cast<int8_t>(r < rows ? side : Other(side)));
  return o;
}

Cells PlacementArea(const Cells& blocks, int side) {
  Cells area{};
  bool any = false;
  auto flag = [&](int r, int c) {
    // A taken cell is not part of the area and does not count as found.
    if (blocks[r][c]) return;
    area[r][c] = 1;
    any = true;
  };
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (blocks[r][c] != side) continue;
      if (r >= 1) flag(r - 1, c);
      if (r <= kRows - 2) flag(r + 1, c);
      if (c >= 1) flag(r, c - 1);
      if (c <= kCols - 2) flag(r, c + 1);
    }
  // This also applies when the side has blocks but every neighbour of them is taken.
  if (!any) area[0].fill(1);  // taken or free: a drop there still needs free cells
  return area;
}

bool CanPlace(const Cells& blocks, const Cells& area, const std::vector<Square>& squares) {
  if (squares.empty()) return false;
  bool touches = false;
  for (Square q : squares) {
    // The bounds test must come first, since squares may lie off the board and would index outside
    // the grid.
    if (!OnBoard(q.row, q.col) || blocks[q.row][q.col]) return false;
    // One touching square is enough, but the loop goes on because the remaining squares must still
    // be free.
    touches = touches || area[q.row][q.col];
  }
  return touches;
}

std::vector<Square> SquaresOf(const Cells& grid) {
  std::vector<Square> s;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (grid[r][c]) s.push_back({r, c});
  return s;
}

bool IsCatalogueShape(const std::vector<Square>& squares) {
  // Refuses an empty list, which has no first square, and anything larger than the catalogue holds
  // before sorting it.
  if (squares.empty() || squares.size() > 4) return false;
  const std::vector<Square> want = Normalised(squares);
  for (const Shape& sh : kShapes) {
    if (static_cast<size_t>(sh.n) != want.size()) continue;
    const std::vector<Square> have = Normalised(std::vector<Square>(sh.sq, sh.sq + sh.n));
    if (std::equal(have.begin(), have.end(), want.begin(),
                   [](Square a, Square b) { return a.row == b.row && a.col == b.col; }))
      return true;
  }
  return false;
}

// Only writes ones, so the caller must pass `clear` zeroed. `blocks` is left as it is, so a row
// and a column that cross are both found: a full row 2 and a full column 5 return 2 and mark 15
// cells.
int FullLines(const Cells& blocks, Cells& clear) {
  int lines = 0;
  for (int r = 0; r < kRows; ++r) {
    if (!std::all_of(blocks[r].begin(), blocks[r].end(), [](int8_t v) { return v != 0; })) continue;
    clear[r].fill(1);
    ++lines;
  }
  for (int c = 0; c < kCols; ++c) {
    bool full = true;
    for (int r = 0; r < kRows && full; ++r) full = blocks[r][c] != 0;
    if (!full) continue;
    for (int r = 0; r < kRows; ++r) clear[r][c] = 1;
    ++lines;
  }
  return lines;
}

Cells CaptureOwners(Cells owners, int side, int lines) {
  int k = lines;
  for (int r = 0; r < kRows && k > 0; ++r) {
    // Column 0 speaks for the whole row, as a row has a single owner. With rows 0 to 3 owned and 2
    // lines, rows 4 and 5 change hands; lines beyond the last foreign row have no effect.
    if (owners[r][0] == side) continue;
    owners[r].fill(static_cast<int8_t>(side));
    k -= 1;
  }
  return owners;
}

int RowsAfterCapture(int rows, int lines, bool clearer) {
  const int n = clearer ? rows + lines : rows - lines;
  // 7 rows and 2 lines give 8 for the clearer, while the loser goes from 1 to 0, so the two counts
  // still add up to 8.
  return std::clamp(n, 0, kRows);
}

bool HoldsAllRows(int rows) { return rows == kRows; }

std::vector<Push> PushBack(Cells& blocks, int loserRows, int lines) {
  std::vector<Push> pushes;
  // Rows must go upward from the loser's edge: each row is emptied before the blocks `lines` rows
  // above it arrive. In the other order they would meet blocks not yet moved and be destroyed.
  // With 2 lines, row 3 lands on row 1 and row 0 is pushed off.
  for (int v = 0; v < kRows && v < loserRows; ++v)
    for (int c = 0; c < kCols; ++c) {
      if (!blocks[v][c]) continue;
      const int tv = v - lines;
      if (tv >= 0 && !blocks[tv][c]) {
        blocks[tv][c] = blocks[v][c];
        pushes.push_back({v, c, tv});
      } else {
        pushes.push_back({v, c, -1});
      }
      blocks[v][c] = 0;
    }
  return pushes;
}

// The two counts add up to 8, so the master's alone decides: 5 is a master win, 3 a guest win. A
// draw still carries the master as winner, so callers must look at `draw` as well.
Result TurnLimitResult(int masterRows) {
  if (masterRows > kStartRows) return {kMaster, false};
  if (masterRows < kStartRows) return {kGuest, false};
  return {kMaster, true};
}

}  // namespace Rules
