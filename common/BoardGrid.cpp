/*
 * Builds, checks and turns board-sized int grids, and maps cells, grid corners and hand slots to
 * world positions. Board points are scaled first and then shifted by the origin, whose z passes
 * through unscaled.
 */
#include "common/BoardGrid.h"

#include "common/Const.h"
#include "rules/Board.h"

namespace Common {

BoardGrid MakeGrid(int fill) {
  return BoardGrid(Const::NUM_HEIGHT, std::vector<int>(Const::NUM_WIDTH, fill));
}

bool IsBoardShape(const BoardGrid& g) {
  if (g.size() != static_cast<size_t>(Const::NUM_HEIGHT)) return false;
  for (const auto& row : g)
    if (row.size() != static_cast<size_t>(Const::NUM_WIDTH)) return false;
  return true;
}

bool IsBoardGrid(const BoardGrid& g, int lo, int hi) {
  // The shape test comes first, so a ragged or empty grid fails whatever its values; both bounds
  // are inclusive.
  if (!IsBoardShape(g)) return false;
  for (const auto& row : g)
    for (int v : row)
      if (v < lo || v > hi) return false;
  return true;
}

BoardGrid TurnGrid(const BoardGrid& g) {
  if (!IsBoardShape(g)) return g;
  BoardGrid out = MakeGrid();
  Rules::TurnInto(g, out);
  return out;
}

lf::Vec3 CellCenter(int row, int col, float scale, lf::Vec3 origin) {
  // At scale 1 and origin 0, columns 0 and 7 give x = -2.24 and -2.24 + 0.64 * 7 = 2.24.
  return {(Const::START_POS_X + Const::BLOCK_SIZE * static_cast<float>(col)) * scale + origin.x,
          (Const::START_POS_Y + Const::BLOCK_SIZE * static_cast<float>(row)) * scale + origin.y, origin.z};
}

lf::Vec3 GridCorner(int row, int col, float scale, lf::Vec3 origin) {
  // One edge serves both axes because START_POS_X equals START_POS_Y; corner 8 lands at -2.56 +
  // 5.12 = 2.56.
  constexpr float kEdge = Const::START_POS_X - Const::BLOCK_SIZE_HALF;  // -2.56
  return {(kEdge + Const::BLOCK_SIZE * static_cast<float>(col)) * scale + origin.x,
          (kEdge + Const::BLOCK_SIZE * static_cast<float>(row)) * scale + origin.y, origin.z};
}

lf::Vec3 HandSlot(int i, lf::Vec3 origin) {
  return {-1.6f + 1.6f * static_cast<float>(i) + origin.x, -3.2f + origin.y, origin.z};
}

}  // namespace Common
