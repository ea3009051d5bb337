#include "main_screen/PushedEffect.h"

#include "common/Const.h"
#include "platform/App.h"
#include "platform/Node.h"

void PushedEffect::Init(int playerType, bool nowTurn, float /*animationStart*/) {
  _nowTurnFlg = nowTurn;
  if (_sprite) {
    if (playerType == Common::Const::MASTER) _sprite->color = Common::Const::MASTER_COLOR;
    else if (playerType == Common::Const::GUEST) _sprite->color = Common::Const::GUEST_COLOR;
  }
  Run(EffectRoutine());
}

lf::Routine PushedEffect::EffectRoutine() {
  // The block leaves past the far edge of its owner: upwards when the local
  // side captured (the opponent's edge is at the top), downwards otherwise.
  const float drift = (_nowTurnFlg ? 1.0f : -1.0f) * 0.02f;
  for (int i = 0; i < kLifeFrames; ++i) {
    co_await lf::NextFrame{};
    node().localPosition.y += drift;
  }
  app().Destroy(&node());
}
