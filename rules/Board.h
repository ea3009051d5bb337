// Rules: the match as plain data and functions, with no nodes, frames or
// network in them. The match controller asks these for every decision, the
// receiving copy checks the other copy's calls with them, and the room
// server's referee follows whole matches with them.
//
// A board is always seen from one side: rows 0 ... 7 from that side's own
// edge, columns from its left. Cells holds the side of the block on each
// cell (0 = free); the other side's view is Turn(cells).
//
//   Rules::Cells area = Rules::PlacementArea(blocks, side);
//   if (Rules::CanPlace(blocks, area, squares)) ...
//   Rules::Cells clear{};  const int n = Rules::FullLines(blocks, clear);
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "rules/Constants.h"

namespace Rules {

inline constexpr int kStartRows = 4;  // each side's rows at the start
inline constexpr int kMaxLines = kRows + kCols;

using Cells = std::array<std::array<int8_t, kCols>, kRows>;  // [row][column]

// The other side's view: cell (r, c) becomes (7 - r, 7 - c). The one rotation
// of the game: any 8 x 8 grid indexed [row][column] (the board, a grid as it
// travels) is turned by TurnInto.
template <class Grid>
void TurnInto(const Grid& g, Grid& out) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) out[kRows - 1 - r][kCols - 1 - c] = g[r][c];
}
Cells Turn(const Cells& g);
// Rows 0 ... rows - 1 hold `side`, the others the opponent: a side's owner grid.
Cells OwnerBand(int side, int rows);

// Cells where `side` may put a square of its piece (1), in side's numbering:
// the free side neighbours of its own blocks, or all of row 0 when there are none.
Cells PlacementArea(const Cells& blocks, int side);

// A square of a dropped piece, in the mover's numbering (may lie off the board).
struct Square {
  int row;
  int col;
};
// A drop is accepted when every square lies on a free cell of the board and
// one of them on a cell of the placement area.
bool CanPlace(const Cells& blocks, const Cells& area, const std::vector<Square>& squares);
// The squares of a placement grid (cells that are not 0), row by row.
std::vector<Square> SquaresOf(const Cells& grid);
// True when the squares are one of the catalogue's 24 shapes (1 to 4 squares), moved anywhere.
bool IsCatalogueShape(const std::vector<Square>& squares);

// Marks every cell of every full row and full column with 1 in `clear` and
// returns the number of lines (a cell on a full row and a full column counts in both).
int FullLines(const Cells& blocks, Cells& clear);

// The clearing side's capture on an owner grid in its own numbering: the first
// `lines` rows from its edge that it does not own become its own (no more
// than the opponent holds).
Cells CaptureOwners(Cells owners, int side, int lines);
// A row count after a capture: grows for the clearer, shrinks for the loser, within 0 ... 8.
int RowsAfterCapture(int rows, int lines, bool clearer);
bool HoldsAllRows(int rows);

// The push-back of a capture, in the loser's numbering: rows v = 0, 1, ... from
// the loser's edge while v < loserRows (its rows before the capture), each
// block moves `lines` rows toward the loser's edge, or is pushed off when the
// target is off the board or taken.
struct Push {
  int fromRow, col;
  int toRow;  // -1: pushed off and destroyed
};
std::vector<Push> PushBack(Cells& blocks, int loserRows, int lines);

// Turn counts. A side's turn number is 1 in its first turn and k + 1 after
// its k-th; the match ends at the turn change after the master's fifteenth turn.
inline constexpr int TurnsLeftAfter(int turnCnt) { return kEndTurn - turnCnt; }
inline constexpr bool TurnLimitReached(int masterTurnCnt) { return masterTurnCnt > kEndTurn; }

// The result: the winner's side, or a draw (then named as the master's side).
struct Result {
  int winner = 0;
  bool draw = false;
  bool operator==(const Result&) const = default;
};
// At the turn limit, from the master's row count: more than 4 wins, fewer loses, 4 is a draw.
Result TurnLimitResult(int masterRows);

}  // namespace Rules
