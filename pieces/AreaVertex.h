// AreaVertex: one of the 9 x 9 crossings of the board's grid lines. Every
// frame it works out a light level (alpha 0 ... 0.5) from its distance to the
// drifting lights; placed blocks read the four crossings around their cell.
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"

namespace lf {
class Node;
}  // namespace lf

class ClientManager;

class AreaVertex : public lf::Component {
 public:
  static constexpr float kMaxLevel = 0.5f;
  static constexpr float kFalloff = -1.6f;

  void Init(ClientManager* clientManager);
  const lf::Color& Color() const { return _color; }
  // Recomputes the light level from the controller's live lights.
  void UpdateLight();

 protected:
  void OnFrame() override { UpdateLight(); }

 private:
  lf::Color _color{0, 0, 0, 0};
  lf::Node* _transformCache = nullptr;
  ClientManager* _clientManager = nullptr;
};
