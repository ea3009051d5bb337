// App: one running copy of the game. Owns the clock, the scene, input, the
// screen registry, the backends, the settings store, the room service, adverts,
// the browser and the random source. Several Apps may live in one process
// (the two-copy tests): nothing here is global.
//
// One frame (Step), in this order:
//   1. OS events and input (pointer routing, back key)
//   2. the room service's reports and messages
//   3. started hooks of new components, then per-frame steps in creation order
//   4. animation players, particles, video players
//   5. routines whose wait is over
//   6. due delayed calls
//   7. deferred destroys, then a pending screen load
//   8. drawing
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Backends.h"
#include "platform/Clock.h"
#include "platform/Component.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Node.h"
#include "platform/Random.h"
#include "platform/Routine.h"

namespace lf {

class SettingsStore;
class RoomService;

// A template builds a node subtree under the given parent and returns its root.
using Template = std::function<Node*(App&, Node* parent)>;
using ScreenBuilder = std::function<void(App&)>;

struct AppOptions {
  std::string name = "linefront";  // logger name
  bool headless = true;
  uint64_t seed = 1;
  bool fixedClock = true;
  float fixedStep = Clock::kDefaultStep;
  bool logToStderr = true;
};

class App {
 public:
  explicit App(AppOptions opts = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppOptions& Options() const { return opts_; }
  Clock& clock() { return clock_; }
  Log& log() { return *log_; }
  Random& random() { return random_; }
  Input& input() { return input_; }
  Scheduler& scheduler() { return scheduler_; }

  // --- services (set up by main or the test harness) ---
  void SetStore(std::unique_ptr<SettingsStore> s);
  SettingsStore& store();
  void SetRoomService(std::unique_ptr<RoomService> r);
  // Puts `r` in place and hands back the service that was there (none: nullptr).
  std::unique_ptr<RoomService> SwapRoomService(std::unique_ptr<RoomService> r);
  RoomService& rooms();
  bool HasRoomService() const { return rooms_ != nullptr; }
  void SetRenderer(std::unique_ptr<RenderBackend> r) { renderer_ = std::move(r); }
  RenderBackend* renderer() { return renderer_.get(); }
  void SetAudio(std::unique_ptr<AudioBackend> a) { audio_ = std::move(a); }
  AudioBackend& audio() { return *audio_; }
  void SetVideo(std::unique_ptr<VideoBackend> v) { video_ = std::move(v); }
  VideoBackend* video() { return video_.get(); }
  void SetAds(std::unique_ptr<AdService> a) { ads_ = std::move(a); }
  AdService& ads() { return *ads_; }
  void SetBrowser(std::unique_ptr<Browser> b) { browser_ = std::move(b); }
  Browser& browser() { return *browser_; }
  // Free-form settings from the command line (e.g. "password", "debug-start").
  std::map<std::string, std::string> args;

  // --- scene ---
  Node& Root() { return *root_; }
  Node* NewNode(std::string name, Node* parent = nullptr);
  // Builds a template's subtree; its created hooks run before this returns.
  Node* Spawn(const Template& t, Node* parent, Vec3 worldPosition, Vec3 worldEuler = {});
  Node* Spawn(const Template& t, Node* parent);
  void Destroy(Node* n);       // at the end of the frame, with its subtree
  void Destroy(Component* c);  // at the end of the frame
  void DestroyNow(Node* n);    // immediately (screen unload, tests)
  void KeepAcrossScreens(Node* n);
  Node* FindNode(std::string_view name) const;  // any live node, depth first
  template <class T>
  T* FindOfType() const { return root_->FindInChildren<T>(); }
  template <class T>
  std::vector<T*> FindAllOfType() const { std::vector<T*> v; root_->FindAllInChildren<T>(v); return v; }

  // --- screens ---
  void RegisterScreen(const std::string& name, ScreenBuilder b) { screens_[name] = std::move(b); }
  void LoadScreen(const std::string& name);     // at the end of the frame
  void LoadScreenNow(const std::string& name);  // first screen, tests
  const std::string& CurrentScreen() const { return screen_; }

  // --- running ---
  void Step();                 // one frame
  void StepFrames(int n) { for (int i = 0; i < n && !quitting_; ++i) Step(); }
  // Steps until pred() is true or maxFrames have run; returns pred().
  bool StepUntil(const std::function<bool()>& pred, int maxFrames);
  void Quit();                 // OnQuit to every live component, then stop
  bool Quitting() const { return quitting_; }

  // Build brackets: created hooks of components added inside wait for End.
  void BeginBuild() { ++building_; }
  void EndBuild();

  // Camera: orthographic, world (0,0) at the centre of the 1080 x 1920 design.
  static constexpr float kDesignWidth = 1080, kDesignHeight = 1920;
  float cameraHalfHeight = 5.0f;  // world units from centre to top
  Vec2 cameraCenter{};
  Vec2 ScreenToWorld(Vec2 designPx) const;
  Vec2 WorldToScreen(Vec2 world) const;
  float PixelsPerUnit() const { return kDesignHeight * 0.5f / cameraHalfHeight; }

 private:
  friend class Component;
  friend class Node;
  void Register(Component* c);
  void RunCreated(Component* c);
  void ActivateSubtree(Node* n);
  void FlushCreated();
  void FlushStarted();
  void StepComponents();
  void StepMedia();
  enum MediaKind : uint8_t { kNoMedia, kAnimator, kParticles, kVideo };
  void DestroyPending();
  void DestroyTree(Node* n);  // hooks, routines, unregister (no free)
  void DoLoadScreen();

  AppOptions opts_;
  Clock clock_;
  std::unique_ptr<Log> log_;
  Random random_;
  Scheduler scheduler_;
  double gameTime_ = 0;
  Input input_;
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<RoomService> rooms_;
  std::unique_ptr<RenderBackend> renderer_;
  std::unique_ptr<AudioBackend> audio_;
  std::unique_ptr<VideoBackend> video_;
  std::unique_ptr<AdService> ads_;
  std::unique_ptr<Browser> browser_;
  std::map<std::string, ScreenBuilder> screens_;
  std::string screen_;
  std::string pendingScreen_;
  std::unique_ptr<Node> root_;
  std::vector<Component*> components_;  // creation order; nullptr once gone
  std::vector<Component*> pendingCreated_;
  std::vector<Component*> pendingStarted_;
  std::vector<Ref<Node>> destroyNodes_;
  std::vector<Ref<Component>> destroyComponents_;
  uint64_t nextOrder_ = 1;
  uint64_t activityEpoch_ = 1;  // see Node::ActiveInHierarchy
  int building_ = 0;
  bool quitting_ = false;
};

}  // namespace lf
