/*
 * Colours one square of a hand piece and spins it on pick-up and release. Init stores the side
 * before it sets the colour, because the colour methods choose by _playerType and leave the sprite
 * alone for an unknown side. Both spins share _holdRoutine and write the same angle through
 * ApplyZ, so starting one stops the other.
 */
#include "pieces/PlacementBlock.h"

#include <cmath>

#include "common/Const.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

using Common::Const;

namespace {
constexpr float kDragScale = 0.005f;
constexpr float kQuarter = 90.0f;
constexpr float kCloseEnough = 5.0f;
constexpr float kOvershoot = 1.1f;  // aim 10 % past the target so the lerp gets there
}  // namespace

void PlacementBlock::Init(int x, int y, int playerType, const std::string& sprite) {
  _positionX = x;
  _positionY = y;
  _playerType = playerType;
  _transform = &node();
  _holdRoutine = {};
  if (_sprite) _sprite->sprite = sprite;
  SetPlacementColor();
}

void PlacementBlock::SetPlacementColor() {
  if (!_sprite) return;
  if (_playerType == Const::MASTER) _sprite->color = Const::MASTER_COLOR;
  else if (_playerType == Const::GUEST) _sprite->color = Const::GUEST_COLOR;
}

void PlacementBlock::SetDragColor() {
  if (!_sprite) return;
  lf::Color c;
  if (_playerType == Const::MASTER) c = Const::MASTER_COLOR;
  else if (_playerType == Const::GUEST) c = Const::GUEST_COLOR;
  else return;
  // Only red, green and blue are scaled down; alpha is set to 1 so the darkened square stays
  // opaque.
  _sprite->color = {c.r * kDragScale, c.g * kDragScale, c.b * kDragScale, 1};
}

void PlacementBlock::SetTurnColor(bool flg) {
  if (flg) { SetPlacementColor(); return; }
  if (_sprite) _sprite->color = Const::OTHER_COLOR;
}

void PlacementBlock::StartHold() {
  _holdRoutine.Stop();
  _holdRoutine = Run(StartHoldAnimation());
}

void PlacementBlock::EndHold() {
  _holdRoutine.Stop();
  _holdRoutine = Run(EndHoldAnimation());
}

void PlacementBlock::ApplyZ(float z) {
  lf::Node* n = _transform ? _transform : &node();
  // The angle is set in world space, so a tilt of the parent is not added to it.
  n->SetWorldEuler({0, 0, z});
}

lf::Routine PlacementBlock::StartHoldAnimation() {
  float z = 0;
  ApplyZ(z);
  float t = 0;
  const float target = app().random().Range(0, 2) == 0 ? kQuarter : -kQuarter;
  while (std::fabs(z - target) > kCloseEnough) {
    co_await lf::NextFrame{};
    t = t + 2.0f * app().clock().DeltaTime();
    // The factor t grows each frame as well, so the spin starts slowly and speeds up. At 60 frames
    // a second the first steps from 0 towards 99 give about 3.3 and then 9.7 degrees.
    z = lf::Lerp(z, kOvershoot * target, t);
    ApplyZ(z);
  }
  // Square pieces look the same either way round; it always rests at +90.
  ApplyZ(kQuarter);
  _holdRoutine = {};
}

lf::Routine PlacementBlock::EndHoldAnimation() {
  float z = kQuarter;
  ApplyZ(z);
  float t = 0;
  // Each step multiplies z by (1 - t), which stays positive until t reaches 1. The loop therefore
  // ends after about half a second, and the final ApplyZ squares the piece up.
  while (z > 0) {
    co_await lf::NextFrame{};
    t = t + 2.0f * app().clock().DeltaTime();
    z = lf::Lerp(z, 0.0f, t);
    ApplyZ(z);
  }
  ApplyZ(0);
  _holdRoutine = {};
}
