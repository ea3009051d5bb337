/*
 * Holds what stands on one board cell and keeps the panel's mask in step with the placement flag.
 */
#include "match/Area.h"

#include "pieces/Block.h"
#include "pieces/Panel.h"
#include "platform/Scene.h"

void Area::Init(::Panel* panel, int panelState, int blockState) {
  _panel = panel;
  _panelState = panelState;
  _blockState = blockState;
  _block.reset();
  _placementFlg = false;
}

// Null empties the cell; callers pass it after destroying or moving the block.
void Area::SetBlock(::Block* block) {
  if (block) _block = block->Self<::Block>();
  else _block.reset();
}

void Area::SetPlacementFlg(bool flg) {
  _placementFlg = flg;
  if (_panel && _panel->PlacementMask()) _panel->PlacementMask()->enabled = flg;
}
