// PlacementBlock: one unit square of a hand piece. It knows its cell in the
// piece's 5 x 5 shape and its side, shows the side's colour at rest, while held
// and greyed out in the opponent's turn, and spins a quarter turn when the
// piece is picked up and back when it is let go by a tap.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Routine.h"

namespace lf {
class Node;
class SpriteRenderer;
}  // namespace lf

class PlacementBlock : public lf::Component {
 public:
  lf::SpriteRenderer* _sprite = nullptr;  // bound in the template

  void Init(int x, int y, int playerType, const std::string& sprite);
  int PositionX() const { return _positionX; }
  int PositionY() const { return _positionY; }
  lf::SpriteRenderer* Sprite() const { return _sprite; }
  int PlayerType() const { return _playerType; }
  bool Turning() const { return _holdRoutine.Running(); }

  void SetPlacementColor();
  void SetDragColor();
  void SetTurnColor(bool flg);
  void StartHold();
  void EndHold();

 private:
  lf::Routine StartHoldAnimation();
  lf::Routine EndHoldAnimation();
  void ApplyZ(float z);

  int _positionX = 0;
  int _positionY = 0;
  int _playerType = 0;
  lf::Node* _transform = nullptr;
  lf::RoutineHandle _holdRoutine;
};
