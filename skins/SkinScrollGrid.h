// SkinScrollGrid: lays the children of the collection's content rectangle out
// in rows and lets a vertical drag scroll them inside the viewport. Entries
// outside the viewport fade out and take no input (the UI is not clipped).
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"

namespace lf {
class UiRect;
}

class SkinScrollGrid : public lf::Component, public lf::PointerHandler {
 public:
  lf::UiRect* _viewport = nullptr;  // the visible window
  lf::UiRect* _content = nullptr;   // parent of the entries
  int columns = 5;
  lf::Vec2 cellSize{160, 160};
  lf::Vec2 spacing{22, 22};
  float padding = 16;

  float scroll = 0;  // design pixels the content is moved up
  float MaxScroll() const;
  void ScrollBy(float dy);
  void Relayout();
  bool Dragging() const { return _dragging; }

  void OnDragBegin(const lf::PointerEvent&) override;
  void OnDrag(const lf::PointerEvent& e) override;
  void OnDragEnd(const lf::PointerEvent&) override;

 protected:
  void OnFrame() override;

 private:
  bool _dragging = false;
};

// Put on an entry's button so a drag that starts on it scrolls the grid and
// the release does not count as a click.
class SkinScrollForwarder : public lf::Component, public lf::PointerHandler {
 public:
  SkinScrollGrid* grid = nullptr;
  void OnDragBegin(const lf::PointerEvent& e) override;
  void OnDrag(const lf::PointerEvent& e) override;
  void OnDragEnd(const lf::PointerEvent& e) override;

 private:
  bool _restoreInteractable = false;
};
