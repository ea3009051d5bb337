/*
 * Copies the parent rectangle's unscaled size, capped per axis, into its own on frames where the
 * node's transform differs from the last one recorded.
 */
#include "main_screen/ContentSizeManager.h"

#include "platform/Node.h"

void ContentSizeManager::OnStarted() { _transform = &node(); }

bool ContentSizeManager::NodeChanged() const {
  if (_changed) return true;
  return !(_transform->localPosition == _lastPosition) || !(_transform->localEuler == _lastEuler) ||
         !(_transform->localScale == _lastScale);
}

void ContentSizeManager::ClearChangeMark() {
  _changed = false;
  _lastPosition = _transform->localPosition;
  _lastEuler = _transform->localEuler;
  _lastScale = _transform->localScale;
}

void ContentSizeManager::OnFrame() {
  if (!_transform || !_rect || !NodeChanged()) return;
  lf::Vec2 size = _rect->sizeDelta;
  if (lf::UiRect* parent = _rect->ParentRect()) {
    // The parent's own size, without its scale.
    const auto r = parent->CanvasRect();
    const lf::Vec3 ps = parent->node().localScale;
    // A parent 600 wide on the canvas at scale 2 gives 300; a zero scale skips the division.
    size = {ps.x != 0 ? r.w / ps.x : r.w, ps.y != 0 ? r.h / ps.y : r.h};
  }
  if (_contentMaxSize.x > 0 && size.x > _contentMaxSize.x) size.x = _contentMaxSize.x;
  if (_contentMaxSize.y > 0 && size.y > _contentMaxSize.y) size.y = _contentMaxSize.y;
  _rect->sizeDelta = size;
  // Recording the transform last ends the work until the node changes again.
  ClearChangeMark();
}
