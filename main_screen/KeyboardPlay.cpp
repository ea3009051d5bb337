/*
 * Turns key presses into the pointer calls a finger would make on a HoldBlock: press, drag and
 * release. OnFrame works in a fixed order: it drops a stale hold, refreshes the marker, then acts
 * on keys, with P first, slot choice while nothing is held, and cell moves while something is. The
 * row and column outlast a drop, so the next piece starts where the last one was.
 */
#include "main_screen/KeyboardPlay.h"

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "platform/App.h"
#include "platform/Input.h"
#include "platform/Node.h"
#include "platform/Scene.h"

using Common::Const;

namespace {
constexpr float kCell = Const::BLOCK_SIZE;
constexpr float kStart = -Const::START_POS_X;  // 2.24
constexpr float kMarkerDrop = 0.95f;           // below the slot's centre
// A hair inside the cell, so the snap (which drops the fraction) lands on it.
float Toward(int k) { return static_cast<float>(k) * kCell - kStart + (k >= 0 ? 0.1f : -0.1f); }
}  // namespace

HoldBlock* KeyboardPlay::Chosen() const {
  ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  if (!cm || _slot < 0 || _slot >= static_cast<int>(cm->HoldBlockList().size())) return nullptr;
  return cm->HoldBlockList()[static_cast<size_t>(_slot)];
}

void KeyboardPlay::MoveHeld() {
  HoldBlock* hb = Chosen();
  lf::Node* parent = hb ? hb->node().Parent() : nullptr;
  if (!parent) return;
  // The origin stands three rows under the lifted reference cell.
  const lf::Vec3 w = parent->WorldMatrix().TransformPoint({Toward(_col), Toward(_row - 3), 0});
  lf::PointerEvent e;
  e.worldX = w.x;
  e.worldY = w.y;
  hb->OnDrag(e);
}

void KeyboardPlay::PutBack() {
  if (HoldBlock* hb = Chosen()) hb->ScaleCheck();
  _holding = false;
}

void KeyboardPlay::OnFrame() {
  lf::Input& in = app().input();
  using lf::Key;
  const bool any = in.KeyPressed(Key::Left) || in.KeyPressed(Key::Right) || in.KeyPressed(Key::Up) ||
                   in.KeyPressed(Key::Down) || in.KeyPressed(Key::Enter) || in.KeyPressed(Key::P);
  ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  const bool playing = cm && cm->HoldBlockList().size() == 3 && !cm->GameEndFlg();
  if (any && playing) _used = true;
  if (_holding && (!playing || !cm->CheckNowTurn())) _holding = false;  // the turn moved on under it
  if (_marker) {
    HoldBlock* hb = playing ? Chosen() : nullptr;
    _marker->enabled = _used && hb && !_holding;
    if (hb) {
      const lf::Vec3 p = hb->DefaultPosition();
      _marker->node().SetWorldPosition({p.x, p.y - kMarkerDrop, 0});
    }
  }
  if (!any || !playing) return;

  if (in.KeyPressed(Key::P)) {
    if (_holding) PutBack();
    if (cm->CheckNowTurn()) cm->PassTurn();
    return;
  }
  if (!_holding) {
    // Adding 2 modulo 3 steps left without going negative: 0 wraps to 2.
    if (in.KeyPressed(Key::Left)) _slot = (_slot + 2) % 3;
    if (in.KeyPressed(Key::Right)) _slot = (_slot + 1) % 3;
    if ((in.KeyPressed(Key::Up) || in.KeyPressed(Key::Enter)) && cm->CheckNowTurn()) {
      HoldBlock* hb = Chosen();
      if (!hb) return;
      hb->OnPointerDown({});
      // The piece itself decides whether it was lifted; if not, the arrows go on choosing slots.
      _holding = hb->HoldFlg();
      if (_holding) MoveHeld();
    }
    return;
  }
  if (in.KeyPressed(Key::Enter)) {
    if (HoldBlock* hb = Chosen()) hb->OnDragEnd({});
    _holding = false;
    return;
  }
  // Tested before the moves below, where Down at row 0 would do nothing.
  if (in.KeyPressed(Key::Down) && _row == 0) {
    PutBack();
    return;
  }
  if (in.KeyPressed(Key::Left) && _col > 0) --_col;
  if (in.KeyPressed(Key::Right) && _col < Const::NUM_WIDTH - 1) ++_col;
  if (in.KeyPressed(Key::Up) && _row < Const::NUM_HEIGHT - 1) ++_row;
  if (in.KeyPressed(Key::Down) && _row > 0) --_row;
  MoveHeld();
}
