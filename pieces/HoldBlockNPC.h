// HoldBlockNPC: one piece of the inactive computer opponent's hand. It only
// peeks at the catalogue (skipping groups in the local hand) and keeps the
// group id; the shape itself is never taken.
#pragma once

#include <vector>

#include "pieces/PieceCatalogue.h"
#include "platform/Component.h"

class SinglePlayManager;

class HoldBlockNPC : public lf::Component {
 public:
  void Init(SinglePlayManager* singlePlayManager);
  void SetSinglePlayManager(SinglePlayManager* s) { _singlePlayManager = s; }
  void Reset();
  void ResetBlockList();
  void ResetBlockContainer();
  const PieceShape& BlockData() const { return _blockData; }
  int BlockGroupID() const { return _blockGroupID; }
  const std::vector<std::vector<int>>& SendBlockContainer() const { return _sendBlockContainer; }

 private:
  SinglePlayManager* _singlePlayManager = nullptr;
  std::vector<std::vector<int>> _sendBlockContainer;
  PieceShape _blockData;
  int _blockGroupID = 0;
};
