// Block: one unit block standing on a board cell. It carries its owner side
// and cell, fades in on the copy that did not place it, glides when rows are
// captured, hops when tapped, and every settled frame takes the light levels
// of the four grid crossings around its cell as the alphas of a white
// four-corner gradient over its sprite.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Routine.h"

namespace lf {
class SpriteRenderer;
struct Gradient;
}  // namespace lf

class ClientManager;

class Block : public lf::Component, public lf::PointerHandler {
 public:
  static constexpr float kMoveFrame = 20.0f;

  lf::SpriteRenderer* _sprite = nullptr;  // bound in the template
  lf::Gradient* _gradients = nullptr;     // bound in the template (the sprite's gradient)

  void Init(int state, ClientManager* clientManager, int listX, int listY, bool spawnAnimationFlg,
            const std::string& sprite);
  int State() const { return _state; }
  bool MoveFlg() const { return _moveFlg; }
  bool SpawnAnimationFlg() const { return _spawnAnimationFlg; }
  int ListX() const { return _listX; }
  int ListY() const { return _listY; }
  lf::Vec3 TargetPosition() const { return _targetPosition; }

  void Move(lf::Vec3 targetPosition, int listX, int listY, bool destroyFlg);
  void StartTapAnimation();
  void CheckVertexColor();

  void OnTap(const lf::PointerEvent& e) override;

 protected:
  void OnFrame() override;

 private:
  lf::Routine SpawnAnimation();
  lf::Routine MoveTarget(bool destroyFlg);
  lf::Routine TapAnimation();
  void SetCorners(const lf::Color& tl, const lf::Color& tr, const lf::Color& bl, const lf::Color& br);

  int _state = 0;
  lf::Vec3 _targetPosition{};
  int _listX = 0;
  int _listY = 0;
  ClientManager* _clientManager = nullptr;
  bool _moveFlg = false;
  bool _spawnAnimationFlg = false;
  lf::RoutineHandle _tapAnimationHandle;
  lf::Vec3 _tapAnimationPositionCache{};
  lf::RoutineHandle _moveRoutine;
};
