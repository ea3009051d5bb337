/*
 * Moves one light by a fixed length each frame until it leaves the band, then takes it off the
 * controller's list before destroying its node.
 */
#include "pieces/AreaVertexLight.h"

#include <algorithm>
#include <cmath>

#include "match/ClientManager.h"
#include "platform/App.h"
#include "platform/Node.h"

void AreaVertexLight::Init(ClientManager* clientManager) {
  _clientManager = clientManager;
  // Lets Unlist find out whether the controller still exists at teardown.
  _clientManagerRef = clientManager ? clientManager->Self<ClientManager>() : lf::Ref<ClientManager>();
}

void AreaVertexLight::OnStarted() {
  _transformCache = &node();
  _moveVec = app().random().Range(kMinSpeed, kMaxSpeed);
  // Every light drifts towards the middle of the screen and on past it.
  if (_transformCache->WorldPosition().x > 0) _moveVec = -_moveVec;
}

void AreaVertexLight::OnFrame() {
  lf::Node* n = _transformCache ? _transformCache : &node();
  // Along the light's own x axis, one speed's length per frame.
  lf::Vec3 axis = n->WorldMatrix().TransformVector({1, 0, 0});
  // Normalised so that scale does not change the speed; a zero-length axis falls back to world x.
  const float len = axis.Length();
  axis = len > 0 ? axis * (1.0f / len) : lf::Vec3{1, 0, 0};
  n->SetWorldPosition(n->WorldPosition() + axis * _moveVec);
  const float x = n->WorldPosition().x;
  if (x > kBand || x < -kBand) Remove();
}

// Covers destruction from elsewhere; after Remove the light is already off the list and the erase
// finds nothing.
void AreaVertexLight::OnDestroyed() { Unlist(); }

void AreaVertexLight::Remove() {
  Unlist();
  app().Destroy(&node());
}

void AreaVertexLight::Unlist() {
  ClientManager* cm = _clientManagerRef.get();
  if (!cm) return;
  auto& list = cm->AreaVertexLightList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}
