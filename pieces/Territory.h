// Territory: the coloured band under the board that shows how many rows a side
// owns. It is anchored at its side's edge (y = -2.56 for the local side, +2.56
// for the opponent, drawn turned by 180 degrees) and grows towards the middle.
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Routine.h"

namespace lf {
class SpriteRenderer;
}  // namespace lf

class Territory : public lf::Component {
 public:
  static constexpr float kWidth = 5.28f;
  static constexpr float kEmptyWidth = 5.12f;

  lf::SpriteRenderer* _sprite = nullptr;  // bound in the scene

  void Init(int playerType, int parentPlayerType);
  void SetSize(int line);
  void ChangeSize(int line);
  bool MoveFlg() const { return _moveFlg; }
  int PlayerType() const { return _playerType; }
  int Direction() const { return _direction; }

 private:
  lf::Routine SizeChangeAnimation(int line);

  int _playerType = 0;
  int _direction = -1;
  bool _moveFlg = false;
};
