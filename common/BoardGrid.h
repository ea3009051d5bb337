// BoardGrid: 8 rows of 8 ints, grid[row][column], in the numbering of the copy
// that made it. It carries a placement (the placing side at the piece's cells),
// cleared cells (1) or cell owners (1 or 2). Each copy numbers rows from its own
// edge, so a grid from the other copy is turned by 180 degrees before use.
//
// Also the board's world geometry: cell centres, grid corners and hand slots,
// from the board scale s and the board origin P.
#pragma once

#include "platform/Math.h"
#include "platform/RoomService.h"

namespace Common {

using BoardGrid = lf::IntGrid;

// 8 x 8 zeros.
BoardGrid MakeGrid(int fill = 0);
// True when the grid has exactly 8 rows of 8 cells.
bool IsBoardShape(const BoardGrid& g);
// True when the grid is 8 x 8 and every cell lies in [lo, hi].
bool IsBoardGrid(const BoardGrid& g, int lo, int hi);
// The other copy's view, by the rules' one rotation (Rules::TurnInto): cell
// (r, c) becomes (7 - r, 7 - c). A grid of another shape is returned as is.
BoardGrid TurnGrid(const BoardGrid& g);

// Centre of cell (row r, column c).
lf::Vec3 CellCenter(int row, int col, float scale, lf::Vec3 origin);
// Grid corner (row r, column c), r and c in 0 ... 8: the lower left corner of cell (r, c).
lf::Vec3 GridCorner(int row, int col, float scale, lf::Vec3 origin);
// Hand slot i (0 ... 2); not scaled by the board scale.
lf::Vec3 HandSlot(int i, lf::Vec3 origin);

}  // namespace Common

using BoardGrid = Common::BoardGrid;
