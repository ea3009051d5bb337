// Area: one board cell's slot. Holds the cell's ground tile (its state is the
// cell's live owner), the block standing on the cell (empty when free) and the
// placement flag (the local player may place a piece touching this cell).
#pragma once

#include "platform/Component.h"
#include "platform/Ref.h"

class Panel;
class Block;

class Area : public lf::Component {
 public:
  // Stores the panel and both states, empties the block and clears the flag.
  void Init(::Panel* panel, int panelState, int blockState);
  // Stores the flag and shows the panel's placement mask exactly while it is set.
  void SetPlacementFlg(bool flg);

  ::Panel* Panel() const { return _panel; }
  ::Block* Block() const { return _block.get(); }
  void SetBlock(::Block* block);
  int PanelState() const { return _panelState; }
  int BlockState() const { return _blockState; }
  bool PlacementFlg() const { return _placementFlg; }

 private:
  ::Panel* _panel = nullptr;
  lf::Ref<::Block> _block;  // a block can die before its cell is told
  int _panelState = 0;      // owner at creation; the live owner is the panel's state
  int _blockState = 0;
  bool _placementFlg = false;
};
