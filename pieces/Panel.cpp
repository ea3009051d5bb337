/*
 * Turns an owner id into a tile tint and plays the turn-over and the placement flash. StateChange
 * stores the new owner at once but keeps the old tint until the tile stands edge-on, while
 * SetState recolours immediately. An id that belongs to neither side leaves the tint as it was.
 */
#include "pieces/Panel.h"

#include "common/Const.h"
#include "platform/Node.h"
#include "platform/Scene.h"

using Common::Const;

bool Panel::GroundColor(int state, lf::Color& out) {
  if (state == Const::MASTER) { out = Const::MASTER_COLOR * 0.1f; return true; }
  if (state == Const::GUEST) { out = Const::GUEST_COLOR * 0.1f; return true; }
  return false;
}

void Panel::ApplyGroundColor() {
  lf::Color c;
  if (_sprite && GroundColor(_state, c)) _sprite->color = c;
}

void Panel::StateChange(int state) {
  _state = state;
  // A newer owner change restarts the turn-over instead of racing it.
  _stateChangeRoutine.Stop();
  _stateChangeRoutine = Run(StateChangeAnimation());
}

void Panel::SetState(int state) {
  lf::Color c;
  if (_sprite && GroundColor(state, c)) _sprite->color = c;
  _state = state;
}

void Panel::SetTurn(bool flg) {
  if (!_placementMask || !_placementMask->enabled || !_animator) return;
  _animator->Play("New State");
  _animator->Play(flg ? "PlayerTurnFlash" : "EnemyTurnFlash");
}

void Panel::StopAnimator() {
  if (_animator) _animator->Play("New State");
}

lf::Routine Panel::StateChangeAnimation() {
  lf::Node& n = node();
  // Up to edge-on, change the tint while it is invisible, then back down.
  float x = 0;
  // At 5 degrees a frame each half takes 18 frames, so the turn-over lasts 36 frames whatever the
  // frame rate.
  while (x < 90.0f) {
    co_await lf::NextFrame{};
    x += kTurnStep;
    n.localEuler = {x, 0, 0};
  }
  // Both 90 and -90 are edge-on, so the jump is unseen and the tile comes back unmirrored.
  x = -90.0f;
  n.localEuler = {x, 0, 0};
  ApplyGroundColor();
  while (x < 0.0f) {
    co_await lf::NextFrame{};
    x += kTurnStep;
    n.localEuler = {x, 0, 0};
  }
  n.localEuler = {0, 0, 0};
}
