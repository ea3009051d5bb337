/*
 * Lets a one-cell square be dragged over the board and dropped as a placement. A press records the
 * offset from pointer to square, and drag and release add it back so the square does not jump to
 * the pointer. Both find the cell through CellAt; a release off the board parks the square, and
 * one on a permitted cell sends a grid to the client manager.
 */
#include "pieces/Range.h"

#include <cmath>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "platform/App.h"
#include "platform/Node.h"

using Common::Const;

namespace {
constexpr float kCell = Const::BLOCK_SIZE;
constexpr float kStart = -Const::START_POS_X;
const lf::Vec3 kParkPosition{0.5f, -2.5f, 0};
}  // namespace

lf::Vec3 Range::PointerWorld(const lf::PointerEvent& e) const {
  // The orthographic camera keeps depth out of the conversion; keep the press depth.
  return {e.worldX, e.worldY, m_screen_block_pos.z};
}

// Cell 0 is centred on START_POS_X on both axes. A point 0.7 to its right gives 0.7 / 0.64 + 0.5 =
// 1.59, so cell 1. The floor matters on the other side: 0.7 to the left gives -0.59, which a plain
// cast would turn into cell 0 instead of -1.
bool Range::CellAt(lf::Vec3 p, int& cx, int& cy) {
  // Whole cells (0.64 apart), nearest cell centre.
  cx = static_cast<int>(std::floor((p.x + kStart) / kCell + 0.5f));
  cy = static_cast<int>(std::floor((p.y + kStart) / kCell + 0.5f));
  return cx >= 0 && cx < Const::NUM_WIDTH && cy >= 0 && cy < Const::NUM_HEIGHT;
}

void Range::OnPointerDown(const lf::PointerEvent& e) {
  if (m_state == 0) return;
  const lf::Vec3 world = node().WorldPosition();
  const lf::Vec2 screen = app().WorldToScreen({world.x, world.y});
  m_screen_block_pos = {screen.x, screen.y, world.z};
  m_dist_vec = world - PointerWorld(e);
}

void Range::OnDrag(const lf::PointerEvent& e) {
  if (m_state == 0) return;
  int cx = 0, cy = 0;
  // The result is ignored on purpose: CellAt fills cx and cy even off the board, so the square
  // keeps snapping there too.
  CellAt(PointerWorld(e) + m_dist_vec, cx, cy);
  node().SetWorldPosition({kCell * static_cast<float>(cx) - kStart, kCell * static_cast<float>(cy) - kStart, 0});
}

void Range::OnPointerUp(const lf::PointerEvent& e) {
  if (m_state == 0) return;
  int cx = 0, cy = 0;
  if (!CellAt(PointerWorld(e) + m_dist_vec, cx, cy)) {
    node().SetWorldPosition(kParkPosition);
    return;
  }
  if (!m_client_manager) return;
  // Held to the hand's rules: own turn, a free cell in the placement area, once per turn.
  const auto& areas = m_client_manager->AreaList();
  if (!m_client_manager->CheckNowTurn() || m_client_manager->BlockSetFlg()) return;
  // The row has to be checked first, since the column test reads that row's size.
  if (static_cast<size_t>(cy) >= areas.size() || static_cast<size_t>(cx) >= areas[static_cast<size_t>(cy)].size())
    return;
  Area* area = areas[static_cast<size_t>(cy)][static_cast<size_t>(cx)];
  if (!area || area->Block() || !area->PlacementFlg()) return;
  // The grid sent is 0 everywhere except the dropped cell, which carries the player's number.
  BoardGrid grid = Common::MakeGrid(0);
  grid[static_cast<size_t>(cy)][static_cast<size_t>(cx)] = m_client_manager->PlayerTypeint();
  m_client_manager->UpdateBlockList(grid);
}
