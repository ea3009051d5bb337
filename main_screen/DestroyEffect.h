// DestroyEffect: one block shattering in a line clear. After its start delay it
// plays "DestroyEffect" (or "DestroyCollapse"), then releases a particle burst
// in the side's colour, plays sound 5 and removes itself.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class SoundManager;
class DestroyParticleManager;

class DestroyEffect : public lf::Component {
 public:
  static constexpr const char* kEffectState = "DestroyEffect";
  static constexpr const char* kCollapseState = "DestroyCollapse";
  static constexpr int kDestroySound = 5;

  // A snapshot of the animator's layer 0, read on every frame of the wait.
  struct StateInfo {
    std::string name;
    float normalizedTime = 0;
  };

  // --- bound by the template ---
  lf::SpriteRenderer* _sprite = nullptr;
  lf::Animator* _animator = nullptr;

  void Init(int playerType, ::SoundManager* soundManager, float animationStart,
            DestroyParticleManager* particleManager, const std::string& sprite);
  void SetAnimationType(int type) { _animationType = type; }

 private:
  lf::Routine EffectRoutine();

  ::SoundManager* _soundManager = nullptr;
  StateInfo _stateInfo;
  float _animationStartTime = 0;
  int _animationType = 0;
  DestroyParticleManager* _particleManager = nullptr;
  int _playerType = 0;
};
