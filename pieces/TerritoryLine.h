// TerritoryLine: the border line between the two territories; it glides to
// the row count of the local side. (The class keeps its historical spelling.)
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Routine.h"

namespace lf {
class SpriteRenderer;
}  // namespace lf

class TerritoryLine : public lf::Component {
 public:
  lf::SpriteRenderer* _lineSprite = nullptr;  // bound in the scene, never changed here

  void Init();
  void SetPos(int lineNum);
  lf::Vec3 TargetPosition() const { return _targetPosition; }
  bool Moving() const { return _moveRoutine.Running(); }

 private:
  lf::Routine Move();

  lf::Vec3 _targetPosition{};
  lf::RoutineHandle _moveRoutine;
};
