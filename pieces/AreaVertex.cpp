/*
 * Adds up what the drifting lights in the controller's list give one crossing, as an alpha that
 * the blocks around it read.
 */
#include "pieces/AreaVertex.h"

#include <algorithm>

#include "match/ClientManager.h"
#include "pieces/AreaVertexLight.h"
#include "platform/Node.h"

void AreaVertex::Init(ClientManager* clientManager) {
  _clientManager = clientManager;
  _transformCache = &node();
  _color = {0, 0, 0, 0};
}

void AreaVertex::UpdateLight() {
  _color = {0, 0, 0, 0};
  if (!_clientManager) return;
  const lf::Vec3 here = (_transformCache ? _transformCache : &node())->WorldPosition();
  for (AreaVertexLight* light : _clientManager->AreaVertexLightList()) {
    if (!light) continue;
    const float d = (light->node().WorldPosition() - here).Length();
    // Falls off linearly: 0.25 away gives 0.6, cut to 0.5; 0.5 away gives 0.2; from 0.625 on,
    // nothing.
    const float contribution = std::clamp(d * kFalloff + 1.0f, 0.0f, kMaxLevel);
    _color.a = std::clamp(_color.a + contribution, 0.0f, kMaxLevel);
  }
}
