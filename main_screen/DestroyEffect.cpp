/*
 * Plays one block's shatter animation and then removes the block's node. Init stores the inputs,
 * dresses the sprite and starts EffectRoutine, which waits out the delay, polls the animator once
 * a frame until its state has run through, and then fires the burst and the sound.
 */
#include "main_screen/DestroyEffect.h"

#include "common/Const.h"
#include "main_screen/DestroyParticleManager.h"
#include "main_screen/SoundManager.h"
#include "platform/App.h"
#include "platform/Node.h"

void DestroyEffect::Init(int playerType, ::SoundManager* soundManager, float animationStart,
                         DestroyParticleManager* particleManager, const std::string& sprite) {
  _playerType = playerType;
  _soundManager = soundManager;
  _animationStartTime = animationStart;
  _particleManager = particleManager;
  // Reset here, so SetAnimationType has to come after Init and before the routine reaches Play.
  _animationType = 0;
  if (_sprite) {
    _sprite->sprite = sprite;
    _sprite->enabled = true;
    if (playerType == Common::Const::MASTER) _sprite->color = Common::Const::MASTER_COLOR;
    else if (playerType == Common::Const::GUEST) _sprite->color = Common::Const::GUEST_COLOR;
  }
  Run(EffectRoutine());
}

lf::Routine DestroyEffect::EffectRoutine() {
  // A zero delay starts at once, so the sweep keeps its 0.1 s steps from the first block on.
  if (_animationStartTime > 0) co_await lf::Seconds{_animationStartTime};
  if (_animator) {
    _animator->Play(_animationType == 0 ? kEffectState : kCollapseState);
    co_await lf::NextFrame{};
    for (;;) {
      _stateInfo = {_animator->StateName(), _animator->NormalizedTime()};
      if (_stateInfo.normalizedTime >= 1.0f) break;
      co_await lf::NextFrame{};
    }
  } else {
    co_await lf::NextFrame{};
  }
  if (_particleManager) _particleManager->Create(_playerType, node().WorldPosition());
  if (_soundManager) _soundManager->PlayOnShot(kDestroySound);
  // Comes last, since the burst above still reads this node's position.
  app().Destroy(&node());
}
