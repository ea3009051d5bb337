// PushedEffect: marks a block that a capture pushed off the board. Shows the
// tinted sprite, unfaded, for 20 frames, drifting away from the capturing
// side, and removes itself.
#pragma once

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class PushedEffect : public lf::Component {
 public:
  static constexpr int kLifeFrames = 20;

  // --- bound by the template ---
  lf::SpriteRenderer* _sprite = nullptr;

  // animationStart is not used.
  void Init(int playerType, bool nowTurn, float animationStart);

 private:
  lf::Routine EffectRoutine();

  bool _nowTurnFlg = false;
};
