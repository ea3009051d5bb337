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

#include <utility>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Routine.h"

namespace lf {
class Node;
class SpriteRenderer;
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

  // What a release would do with the piece where it stands now: the board
  // cells (row, column) under its lifted squares that lie on the board, whether
  // every square lands on a free board cell, and whether the drop would be
  // sent (one square in the placement area, nothing placed yet this turn).
  // The drop itself and the drag ghost both ask this, so they never disagree.
  struct DropCheck {
    std::vector<std::pair<int, int>> cells;
    bool fits = false;
    bool legal = false;
  };
  DropCheck CheckDrop() const;
  // The cell index nearest to a board coordinate v + offset (cells 0.64
  // apart): computed on the decimal values, so an exact half goes to the even
  // neighbour (1.5 -> 2) where the float sum would land a hair below it.
  static int NearestCell(float v, float offset);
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
  bool Shaking() const { return _shakeAnimation.Running(); }
  // The drag ghost's cell markers (shown ones first) and their tints.
  const std::vector<lf::SpriteRenderer*>& Ghost() const { return _ghost; }
  static constexpr lf::Color kGhostLegal{0.6f, 1.0f, 1.0f, 0.55f};  // cyan-white: apart from red for every kind of colour vision
  static constexpr lf::Color kGhostIllegal{1.0f, 0.12f, 0.12f, 0.6f};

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
  lf::Routine ShakeAnimation();
  void UpdateGhost();
  void HideGhost();
  void StopShake();

  MainManager* _mainManager = nullptr;
  std::vector<std::vector<PlacementBlock*>> _blockList;
  std::vector<std::vector<int>> _sendBlockContainer;
  lf::Vec3 _defaultPosition{};
  int _blockGroupID = 0;
  bool _holdFlg = false;
  lf::RoutineHandle _scaleAnimation;
  lf::RoutineHandle _rotateAnimation;
  lf::RoutineHandle _shakeAnimation;
  std::vector<lf::SpriteRenderer*> _ghost;
};
