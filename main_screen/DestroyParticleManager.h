// DestroyParticleManager: a pool of particle systems for block destruction.
// Create() hands out the first system that is not playing, or makes a new one
// from the template when every pooled one is still busy; the pool only grows.
#pragma once

#include <vector>

#include "platform/App.h"
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Scene.h"

class DestroyParticleManager : public lf::Component {
 public:
  void Init(lf::Template particleTemplate) { _particleTemplate = std::move(particleTemplate); }
  // A burst at a world position, coloured for the side (1 master, 2 guest).
  lf::ParticleSystem* Create(int playerType, lf::Vec3 position);

  const std::vector<lf::ParticleSystem*>& Pool() const { return _particlePool; }

 private:
  std::vector<lf::ParticleSystem*> _particlePool;
  // The particle system sits on the first child of the template's root.
  lf::Template _particleTemplate;
};
