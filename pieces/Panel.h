// Panel: the ground tile of one board cell. Tinted by the cell's owner, it
// turns over like a card when the owner changes (the colour changes while it
// stands edge-on), carries the cell's placement-area highlight and flashes it
// as the own or the opponent's turn.
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Routine.h"

namespace lf {
class Animator;
class SpriteRenderer;
}  // namespace lf

class Panel : public lf::Component {
 public:
  static constexpr float kTurnStep = 5.0f;  // degrees per frame of the turn-over

  lf::SpriteRenderer* _sprite = nullptr;         // bound in the template
  lf::SpriteRenderer* _placementMask = nullptr;  // bound in the template
  lf::Animator* _animator = nullptr;             // bound in the template

  int State() const { return _state; }
  lf::SpriteRenderer* PlacementMask() const { return _placementMask; }
  void StateChange(int state);
  void SetState(int state);
  void SetTurn(bool flg);
  void StopAnimator();
  bool Turning() const { return _stateChangeRoutine.Running(); }

  // Owner tint of the ground: the side colour with all four channels x 0.1.
  static bool GroundColor(int state, lf::Color& out);

 private:
  lf::Routine StateChangeAnimation();
  void ApplyGroundColor();

  int _state = 0;
  lf::RoutineHandle _stateChangeRoutine;
};
