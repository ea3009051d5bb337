// AreaVertexLight: a small light that drifts horizontally across the board at
// a random slow speed towards world x = 0 and on past it, and removes itself
// from the controller's list and the scene once it is far beyond the board.
#pragma once

#include "platform/Component.h"
#include "platform/Ref.h"

namespace lf {
class Node;
}  // namespace lf

class ClientManager;

class AreaVertexLight : public lf::Component {
 public:
  static constexpr float kMinSpeed = 0.01f;
  static constexpr float kMaxSpeed = 0.02f;
  static constexpr float kBand = 10.0f;  // removed beyond |world x| > 10

  void Init(ClientManager* clientManager);
  float MoveVec() const { return _moveVec; }

 protected:
  void OnStarted() override;
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  // Takes the light out of the controller's list and the scene.
  void Remove();
  void Unlist();

  lf::Node* _transformCache = nullptr;
  float _moveVec = 0;
  ClientManager* _clientManager = nullptr;
  lf::Ref<ClientManager> _clientManagerRef;  // the screen may tear the controller down first
};
