// HoldBlock: one of the three hand slots below the board. It shows a piece at
// half size; on the local turn the player presses it (it lifts three cells and
// grows), drags it (its origin snaps to the board's cell grid) and lets go: a
// drop with every square on a free board cell, one of them in the placement
// area, and no placement yet this turn goes to ClientManager::UpdateBlockList
// and the slot deals a new piece. Anything else puts the piece back silently.
// In the opponent's turn a drag only wobbles the piece and shows the notice.
//
// The node carries an lf::HitBox for the pointer; the square holder is bound
// in the template. The hold parent must share the board's frame.
#pragma once

#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Routine.h"

namespace lf {
class Node;
}  // namespace lf

class MainManager;
class PlacementBlock;

class HoldBlock : public lf::Component, public lf::PointerHandler {
 public:
  static constexpr float kDefaultSize = 0.5f;
  static constexpr float kLiftHeight = 1.92f;  // three cells

  lf::Node* _blockParent = nullptr;  // the square holder; bound in the template

  void Init(MainManager* mainManager);
  int BlockGroupID() const { return _blockGroupID; }
  void SetTurnColor();
  // A turn change: stops a lift and puts the piece back to rest; a hold in
  // progress ends with it.
  void ScaleCheck();
  // A pass: deals a new piece into this slot (ends a hold in progress).
  void Reset();

  // The drop rule: true when this piece with its reference cell on board cell
  // (row, col) would be sent now: every square on a free cell of the board, one
  // in the placement area, and no placement yet this turn (the turn itself is
  // the caller's to check).
  bool CanDropAt(int row, int col) const;

  // Read-only views (the match and tests read these).
  bool HoldFlg() const { return _holdFlg; }
  const std::vector<std::vector<PlacementBlock*>>& BlockList() const { return _blockList; }
  const std::vector<std::vector<int>>& SendBlockContainer() const { return _sendBlockContainer; }
  lf::Vec3 DefaultPosition() const { return _defaultPosition; }
  bool Wobbling() const { return _rotateAnimation.Running(); }
  bool Lifting() const { return _scaleAnimation.Running(); }

  void OnPointerDown(const lf::PointerEvent& e) override;
  void OnDrag(const lf::PointerEvent& e) override;
  void OnDragEnd(const lf::PointerEvent& e) override;
  void OnTap(const lf::PointerEvent& e) override;

 private:
  void PositionReset();
  void ResetBlockList();
  void ResetBlockContainer();
  void SendBlock();
  void CheckEnemyTurnHoldAnimation();
  // A piece pressed before the own turn began follows the finger unlifted;
  // its release sends nothing, and it must not stay lying over the board.
  void PutBackIfLeftOut();
  bool LocalTurn() const;
  lf::Routine ScaleAnimation();
  lf::Routine EnemyTurnHoldAnimation();
  lf::Routine CreateAnimation();

  MainManager* _mainManager = nullptr;
  std::vector<std::vector<PlacementBlock*>> _blockList;
  std::vector<std::vector<int>> _sendBlockContainer;
  lf::Vec3 _defaultPosition{};
  int _blockGroupID = 0;
  bool _holdFlg = false;
  lf::RoutineHandle _scaleAnimation;
  lf::RoutineHandle _rotateAnimation;
};
