// Input model: raw pointer events in design pixels (y up) and keys, queued by
// the window backend or a test and routed once per frame by the App:
//   press   -> OnPointerDown on the topmost hit object (UI first, then world)
//   move    -> OnDragBegin once past a small threshold, then OnDrag
//   release -> OnPointerUp, OnTap (when released over the pressed object), OnDragEnd
#pragma once

#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/Ref.h"

namespace lf {

class App;
class Node;
class Component;
class TextField;

struct RawPointer {
  enum Kind { Down, Move, Up } kind;
  float x, y;  // design pixels, y up
  int id = 0;
};

// Keys the game plays with besides the back key (arrows, Enter, P).
enum class Key { Left, Right, Up, Down, Enter, P, kCount };

class Input {
 public:
  static constexpr float kDragThreshold = 10.0f;  // design pixels

  // Queue events (backend or tests); routed on the next frame.
  void PointerDown(float x, float y, int id = 0) { queue_.push_back({RawPointer::Down, x, y, id}); }
  void PointerMove(float x, float y, int id = 0) { queue_.push_back({RawPointer::Move, x, y, id}); }
  void PointerUp(float x, float y, int id = 0) { queue_.push_back({RawPointer::Up, x, y, id}); }
  void PressBack() { backPressed_ = true; }
  void PressKey(Key k) { keysPending_[static_cast<int>(k)] = true; }
  void TypeText(const std::string& utf8) { typed_ += utf8; }
  void TypeBackspace() { ++backspaces_; }
  void TypeEnter() { enter_ = true; }
  void SetComposition(const std::string& utf8) { composition_ = utf8; }

  // Read during the frame.
  bool BackPressed() const { return backThisFrame_; }
  // The key went down in this frame (never while a text field has the keyboard).
  bool KeyPressed(Key k) const { return keysThisFrame_[static_cast<int>(k)]; }
  Vec2 PointerPosition() const { return pos_; }
  // A press arrived in this frame (also when its release came in the same frame);
  // PressPosition is where the last press of the frame went down.
  bool PointerPressedThisFrame() const { return pressedThisFrame_; }
  Vec2 PressPosition() const { return pressPos_; }
  bool PointerHeld() const { return held_; }
  TextField* Focused() const;
  void Focus(TextField* f);

  // Routes the queued events (called by App::Step).
  void Dispatch(App& app);
  // Topmost object under a design-pixel point: the node that receives pointer
  // events (nullptr when nothing takes input there).
  Node* HitTest(App& app, float x, float y) const;

 private:
  std::vector<RawPointer> queue_;
  bool backPressed_ = false;
  bool backThisFrame_ = false;
  bool keysPending_[static_cast<int>(Key::kCount)] = {};
  bool keysThisFrame_[static_cast<int>(Key::kCount)] = {};
  std::string typed_;
  std::string composition_;
  int backspaces_ = 0;
  bool enter_ = false;
  Vec2 pos_{};
  Vec2 pressPos_{};
  bool held_ = false;
  bool pressedThisFrame_ = false;
  bool dragging_ = false;
  Ref<Node> pressed_;
  Ref<Component> focused_;
};

}  // namespace lf
