// Component: the base of every game class (ClientManager, Block, ...).
//
// Lifecycle hooks, in the order they come:
//   OnCreated   - once, when the component's node is first active. Within a
//                 screen load (or a template spawn) every created hook of the
//                 new objects runs before any started hook.
//   OnStarted   - once, before the component's first per-frame step.
//   OnFrame     - every frame while the node is active and the component enabled.
//   OnDestroyed - when the node or component is destroyed (end of the frame).
//   OnQuit      - when the application quits, to every live component.
//
// Timed routines and delayed calls are hosted here and die with the host.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Ref.h"
#include "platform/Routine.h"

namespace lf {

class App;
class Node;

class Component {
 public:
  Component() = default;
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Node& node() const { return *node_; }
  App& app() const { return *app_; }

  bool enabled = true;

  bool Created() const { return created_; }
  bool Started() const { return started_; }
  bool Destroying() const { return destroying_; }
  // True when the node is active in the hierarchy and the component enabled.
  bool ActiveAndEnabled() const;

  template <class T = Component>
  Ref<T> Self() { return Ref<T>(static_cast<T*>(this), life_); }

  // --- routines ---
  RoutineHandle Run(Routine r);
  void StopRoutine(RoutineHandle& h) { h.Stop(); h = {}; }
  void StopAllRoutines();

  // --- delayed calls by name ---
  void CallLater(const std::string& name, float delaySeconds, std::function<void()> fn);
  void CancelCall(const std::string& name);
  void CancelAllCalls();
  bool CallPending(const std::string& name) const;

 protected:
  virtual void OnCreated() {}
  virtual void OnStarted() {}
  virtual void OnFrame() {}
  virtual void OnDestroyed() {}
  virtual void OnQuit() {}

 private:
  friend class App;
  friend class Node;
  Node* node_ = nullptr;
  App* app_ = nullptr;
  uint64_t order_ = 0;  // creation order, for per-frame stepping
  uint8_t mediaKind_ = 0;  // what the App steps after the frame's steps (App::MediaKind)
  bool created_ = false;
  bool started_ = false;
  bool destroying_ = false;
  bool destroyed_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// Pointer events, delivered to the components of the topmost hit object that
// implement this interface. Positions are in design pixels (1080 x 1920, y up)
// and in world units.
struct PointerEvent {
  int pointerId = 0;
  float screenX = 0, screenY = 0;
  float worldX = 0, worldY = 0;
  float deltaX = 0, deltaY = 0;  // since the previous event, design pixels
};

class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerUp(const PointerEvent&) {}
  virtual void OnTap(const PointerEvent&) {}
  virtual void OnDragBegin(const PointerEvent&) {}
  virtual void OnDrag(const PointerEvent&) {}
  virtual void OnDragEnd(const PointerEvent&) {}
};

}  // namespace lf
