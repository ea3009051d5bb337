/*
 * Draws two short-lived marks on the board: an outline of bars around a placement, and a coloured
 * band with a caption over captured rows. Each show call sets up its sprites, stops its own
 * earlier timer and starts a new routine that hides them again. The two marks have separate
 * timers, so one can replace itself without touching the other. Sprites are made on first use
 * under the board node, then hidden and reused rather than destroyed. With no board bound, neither
 * mark is drawn.
 */
#include "main_screen/MoveMarks.h"

#include <string>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/AssetNames.h"

using Common::Const;

namespace {
constexpr float kCell = Const::BLOCK_SIZE;
constexpr float kStart = -Const::START_POS_X;  // 2.24
constexpr int kOrderOutline = 13;  // over the blocks and the clear's effects
// Lower than the outline, so a placement's bars stay visible where the band crosses them.
constexpr int kOrderBand = 11;
// The low alpha of both band colours lets the board show through.
constexpr lf::Color kBandLocal{1.0f, 0.9f, 0.35f, 0.28f};
constexpr lf::Color kBandEnemy{1.0f, 0.25f, 0.25f, 0.28f};

// Works for rows and columns alike, in the board's local space. With cells of 0.64, cell 0 lies at
// -2.24, cell 3 at -0.32 and cell 4 at 0.32, so zero falls between cells 3 and 4.
float CellCentre(int k) { return static_cast<float>(k) * kCell - kStart; }
}  // namespace

// Grows the pool until index i exists. Sprite, colour and order are set once here; the caller sets
// size and position and enables the bar, which starts hidden.
lf::SpriteRenderer* MoveMarks::Bar(size_t i) {
  while (_bars.size() <= i) {
    lf::Node* n = app().NewNode("LastMoveOutline", _board);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = std::string(lf::assets::kWhite);
    sr->color = kOutline;
    sr->sortingOrder = kOrderOutline;
    sr->enabled = false;
    _bars.push_back(sr);
  }
  return _bars[i];
}

void MoveMarks::ShowLastMove(const Common::BoardGrid& grid) {
  // The shape check is what allows the lambda below to index the grid after testing only the
  // board's limits.
  if (!_board || !Common::IsBoardShape(grid)) return;
  // A cell off the board counts as uncovered, so a placement touching the border gets its bar
  // there too.
  auto in = [&](int r, int c) {
    return r >= 0 && r < Const::NUM_HEIGHT && c >= 0 && c < Const::NUM_WIDTH && grid[r][c] > 0;
  };
  size_t used = 0;
  // Only the placement's outer edges: a bar wherever a covered cell meets an uncovered one.
  for (int r = 0; r < Const::NUM_HEIGHT; ++r)
    for (int c = 0; c < Const::NUM_WIDTH; ++c) {
      if (!in(r, c)) continue;
      const float x = CellCentre(c), y = CellCentre(r), h = kCell * 0.5f;
      struct Edge { int dr, dc; float x, y; bool horizontal; };
      // A higher row lies higher on the board, so row + 1 is the top edge. A lone cell gets 4
      // bars; two side by side get 6, as the shared edge is skipped from both sides.
      const Edge edges[4] = {{1, 0, x, y + h, true}, {-1, 0, x, y - h, true}, {0, 1, x + h, y, false},
                             {0, -1, x - h, y, false}};
      for (const Edge& e : edges) {
        if (in(r + e.dr, c + e.dc)) continue;
        lf::SpriteRenderer* sr = Bar(used++);
        // Each bar is longer than the cell by one outline width, 0.64 + 0.07 = 0.71, so it reaches
        // 0.035 past both corners and meets the crossing bar without a notch.
        sr->size = e.horizontal ? lf::Vec2{kCell + kOutlineWidth, kOutlineWidth} : lf::Vec2{kOutlineWidth, kCell + kOutlineWidth};
        sr->node().localPosition = {e.x, e.y, 0};
        sr->enabled = true;
      }
    }
  // Hides bars left from a longer outline: if the last one used 10 and this one 6, bars 6 to 9 go
  // dark.
  for (size_t i = used; i < _bars.size(); ++i) _bars[i]->enabled = false;
  // The earlier timer must stop, or it would hide this new outline before its time is up.
  _outlineRoutine.Stop();
  _outlineRoutine = Run(HideOutlineLater());
}

lf::Routine MoveMarks::HideOutlineLater() {
  co_await lf::Seconds{kLastMoveTime};
  for (lf::SpriteRenderer* sr : _bars) sr->enabled = false;
  _outlineRoutine = {};
}

// The sign tells which side gained the rows, and rows and lines take their plurals separately: one
// row lost to two lines reads "-1 ROW  (2 LINES)".
std::string MoveMarks::CaptureWords(bool byLocalSide, int rows, int lines, bool english) {
  const std::string sign = byLocalSide ? "+" : "-";
  if (!english) return sign + std::to_string(rows) + "列  (" + std::to_string(lines) + "ライン)";
  return sign + std::to_string(rows) + (rows == 1 ? " ROW" : " ROWS") + "  (" + std::to_string(lines) +
         (lines == 1 ? " LINE)" : " LINES)");
}

// rowTo is excluded. An empty range or no lines returns early and leaves a band already shown, and
// its timer, as they were.
void MoveMarks::ShowCapture(int rowFrom, int rowTo, bool byLocalSide, int lines) {
  if (!_board || rowTo <= rowFrom || lines <= 0) return;
  if (!_band) {
    lf::Node* n = app().NewNode("CaptureBand", _board);
    _band = n->Add<lf::SpriteRenderer>();
    _band->sprite = std::string(lf::assets::kWhite);
    _band->sortingOrder = kOrderBand;
  }
  // From the lower edge of the first row to the upper edge of the last. For rows 3 to 5 that is
  // -0.64 to 0.64: a height of 1.28 centred on 0.
  const float y0 = CellCentre(rowFrom) - kCell * 0.5f, y1 = CellCentre(rowTo - 1) + kCell * 0.5f;
  _band->size = {kCell * static_cast<float>(Const::NUM_WIDTH), y1 - y0};
  _band->node().localPosition = {0, (y0 + y1) * 0.5f, 0};
  _band->color = byLocalSide ? kBandLocal : kBandEnemy;
  _band->enabled = true;
  if (_captureText) {
    const int rows = rowTo - rowFrom;
    _captureText->text = CaptureWords(byLocalSide, rows, lines,
                                      Common::GameSettings::English(app().store(), app().log()));
    if (auto* r = _captureText->node().Get<lf::UiRect>()) {
      // The caption is a UI element, not a child of the board's space, so a point just above the
      // band is converted from board to world to screen. Half the design height is then taken off
      // because the anchored position is measured from the middle.
      const lf::Vec3 w = _board->WorldMatrix().TransformPoint({0, y1 + kCell * 0.55f, 0});
      const lf::Vec2 at = app().WorldToScreen({w.x, w.y});
      r->anchoredPosition = {0, at.y - lf::App::kDesignHeight * 0.5f};
    }
    _captureText->node().Activate(true);
  }
  _captureRoutine.Stop();
  _captureRoutine = Run(HideCaptureLater());
}

lf::Routine MoveMarks::HideCaptureLater() {
  co_await lf::Seconds{kCaptureTime};
  if (_band) _band->enabled = false;
  if (_captureText) _captureText->node().Activate(false);
  _captureRoutine = {};
}

std::vector<const lf::SpriteRenderer*> MoveMarks::OutlineShown() const {
  std::vector<const lf::SpriteRenderer*> out;
  for (const lf::SpriteRenderer* sr : _bars)
    if (sr->enabled) out.push_back(sr);
  return out;
}

bool MoveMarks::CaptureShown() const { return _band && _band->enabled; }
