// KeyboardPlay: the match without a pointer. Left and Right choose a hand
// piece; Up (or Enter) lifts it onto the board; then the arrows move its
// reference cell, Enter drops it (the same release as a finger's, so the same
// rules and the same feedback) and Down below row 0 puts it back. P passes the
// turn. Escape is the back key, which opens the menu popup as before.
//
// It drives HoldBlock through its pointer handlers, so nothing of a drop is
// decided here. A marker under the chosen slot appears with the first key.
#pragma once

#include "platform/Component.h"

namespace lf {
class SpriteRenderer;
}  // namespace lf

class MainManager;
class HoldBlock;

class KeyboardPlay : public lf::Component {
 public:
  // --- bound by the layout ---
  MainManager* _mainManager = nullptr;
  lf::SpriteRenderer* _marker = nullptr;  // under the chosen slot, in the hold parent's frame

  int Slot() const { return _slot; }
  bool Holding() const { return _holding; }
  int Row() const { return _row; }
  int Col() const { return _col; }

 protected:
  void OnFrame() override;

 private:
  HoldBlock* Chosen() const;
  void MoveHeld();
  void PutBack();

  int _slot = 1;
  int _row = 0;
  int _col = 3;
  bool _holding = false;
  bool _used = false;
};
