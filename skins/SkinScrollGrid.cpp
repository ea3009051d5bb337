/*
 * Works out each entry's place from its index and the scroll offset, and does so again every
 * frame. Drags arrive directly or through a forwarder on an entry's button; both end in ScrollBy,
 * which limits the offset before laying out.
 */
#include "skins/SkinScrollGrid.h"

#include <algorithm>

#include "platform/Node.h"
#include "platform/Scene.h"

float SkinScrollGrid::MaxScroll() const {
  if (!_viewport || !_content) return 0;
  const int n = static_cast<int>(_content->node().ChildCount());
  // Rounds up so that a part-filled row counts. With the default sizes, 35 entries make 7 rows and
  // a height of 32 + 1120 + 132 = 1284, so a window 600 high scrolls by up to 684.
  const int rows = (n + columns - 1) / std::max(columns, 1);
  const float height = padding * 2 + rows * cellSize.y + std::max(rows - 1, 0) * spacing.y;
  return std::max(0.0f, height - _viewport->CanvasRect().h);
}

void SkinScrollGrid::ScrollBy(float dy) {
  scroll = std::clamp(scroll + dy, 0.0f, MaxScroll());
  Relayout();
}

void SkinScrollGrid::Relayout() {
  if (!_viewport || !_content) return;
  const auto view = _viewport->CanvasRect();
  // Places are measured from the parent's centre. With the defaults a row is 888 wide, so the
  // column centres run from -364 to 364.
  const float rowWidth = columns * cellSize.x + (columns - 1) * spacing.x;
  const float left = -rowWidth * 0.5f + cellSize.x * 0.5f;
  const float top = view.h * 0.5f - padding - cellSize.y * 0.5f + scroll;
  size_t i = 0;
  for (auto& child : _content->node().Children()) {
    const int col = static_cast<int>(i % static_cast<size_t>(columns));
    const int row = static_cast<int>(i / static_cast<size_t>(columns));
    ++i;
    auto* r = child->Get<lf::UiRect>();
    if (!r) continue;
    r->anchorMin = r->anchorMax = {0.5f, 0.5f};
    r->sizeDelta = cellSize;
    r->anchoredPosition = {left + col * (cellSize.x + spacing.x), top - row * (cellSize.y + spacing.y)};
    // Not clipped: an entry fades with how much of it is inside the window.
    const float y = r->anchoredPosition.y;
    const float above = (y + cellSize.y * 0.5f) - view.h * 0.5f;
    const float below = -view.h * 0.5f - (y - cellSize.y * 0.5f);
    const float outside = std::max({above, below, 0.0f});
    // The fade spans half a cell: at height 160, an entry 40 outside has alpha 0.5, and one 80
    // outside has 0.
    const float visible = lf::Clamp01(1 - outside / (cellSize.y * 0.5f));
    auto* g = child->Get<lf::FadeGroup>();
    if (!g) g = child->Add<lf::FadeGroup>();
    g->alpha = visible;
    g->interactable = visible >= 0.99f;
    g->blocksRaycasts = visible >= 0.99f;
  }
}

void SkinScrollGrid::OnFrame() {
  // Keeps up with entries made after the grid started.
  Relayout();
}

void SkinScrollGrid::OnDragBegin(const lf::PointerEvent&) { _dragging = true; }
void SkinScrollGrid::OnDrag(const lf::PointerEvent& e) { ScrollBy(e.deltaY); }
void SkinScrollGrid::OnDragEnd(const lf::PointerEvent&) { _dragging = false; }

void SkinScrollForwarder::OnDragBegin(const lf::PointerEvent& e) {
  if (!grid) return;
  grid->OnDragBegin(e);
  // The release after a scroll is not a click on the entry.
  if (auto* b = node().Get<lf::Button>(); b && b->interactable) {
    b->interactable = false;
    // Remembered so that OnDragEnd turns on just a button this drag turned off; one disabled
    // beforehand stays disabled.
    _restoreInteractable = true;
  }
}

void SkinScrollForwarder::OnDrag(const lf::PointerEvent& e) {
  if (grid) grid->OnDrag(e);
}

void SkinScrollForwarder::OnDragEnd(const lf::PointerEvent& e) {
  if (grid) grid->OnDragEnd(e);
  if (_restoreInteractable)
    if (auto* b = node().Get<lf::Button>()) b->interactable = true;
  _restoreInteractable = false;
}
