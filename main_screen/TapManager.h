// TapManager: a small particle burst wherever the player touches the screen, on
// every screen. The Title screen makes one and keeps it across screens.
#pragma once

#include <vector>

#include "platform/App.h"
#include "platform/Component.h"
#include "platform/Scene.h"

class TapManager : public lf::Component {
 public:
  // --- bound by the template: builds one tap particle (a ParticleSystem on its root) ---
  lf::Template _tapParticle;

  const std::vector<lf::ParticleSystem*>& Pool() const { return _tapParticlePool; }

  // The object the Title screen makes once per run ("TapManager(Clone)").
  static lf::Template MakeTemplate();

 protected:
  void OnFrame() override;

 private:
  lf::ParticleSystem* Take();

  std::vector<lf::ParticleSystem*> _tapParticlePool;
};
