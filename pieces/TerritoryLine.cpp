/*
 * Places the border line at a row boundary by gliding in equal steps, one a frame, then snapping
 * onto the target.
 */
#include "pieces/TerritoryLine.h"

#include "platform/Node.h"

namespace {
constexpr float kCell = 0.64f;
constexpr float kHalfBoard = 2.56f;
constexpr float kGlideSteps = 20.0f;
constexpr float kArriveY = 0.1f;
}  // namespace

void TerritoryLine::Init() { node().localPosition = {0, 0, 0}; }

void TerritoryLine::SetPos(int lineNum) {
  // Rows count up from the lower edge: 0 gives -2.56, 4 the middle, 8 gives 2.56.
  _targetPosition = {0, kCell * static_cast<float>(lineNum) - kHalfBoard, 0};
  // A new target replaces the glide in progress rather than racing it.
  _moveRoutine.Stop();
  _moveRoutine = Run(Move());
}

lf::Routine TerritoryLine::Move() {
  lf::Node& n = node();
  const lf::Vec3 d = _targetPosition - n.localPosition;
  // The step stays fixed, so a glide of 0.64 moves 0.032 a frame and snaps after 17 frames, with
  // 0.096 left.
  const lf::Vec3 step{d.x / kGlideSteps, d.y / kGlideSteps, d.z / kGlideSteps};
  for (;;) {
    const float dy = _targetPosition.y - n.localPosition.y;
    if (dy > kArriveY || dy < -kArriveY) {
      co_await lf::NextFrame{};
      n.localPosition = n.localPosition + step;
    } else {
      n.localPosition = _targetPosition;
      co_return;
    }
  }
}
