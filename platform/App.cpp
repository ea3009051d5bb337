/*
 * Keeps the node tree, runs the lifecycle hooks of its components and drives the frame. A
 * component goes from Register through RunCreated to FlushStarted, and only then gets OnFrame;
 * while a build is open, created hooks wait for the outermost EndBuild, so they see the finished
 * subtree. Destroy merely flags and queues; DestroyPending later runs the hooks, stops routines
 * and frees. Nodes own their children and components, while the component lists here hold raw
 * pointers that have to be purged before the memory goes.
 */
#include "platform/App.h"

#include <algorithm>

#include "platform/RoomService.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

namespace lf {

App::App(AppOptions opts)
    : opts_(std::move(opts)),
      log_(std::make_unique<Log>(opts_.name, opts_.logToStderr)),
      random_(opts_.seed),
      scheduler_(&gameTime_),
      root_(std::make_unique<Node>(*this, "root")) {
  if (opts_.fixedClock) clock_.UseFixedStep(opts_.fixedStep);
  else clock_.UseRealTime();
  audio_ = std::make_unique<NullAudio>();
  ads_ = std::make_unique<NullAds>();
  browser_ = std::make_unique<Browser>(*log_);
  browser_->launch = !opts_.headless;
}

App::~App() {
  // Routines first (their frames point at components), then the scene while
  // the services its components unsubscribe from still exist.
  scheduler_.Clear();
  root_.reset();
  components_.clear();
}

void App::SetStore(std::unique_ptr<SettingsStore> s) { store_ = std::move(s); }

SettingsStore& App::store() {
  if (!store_) {
    log_->Warn("store", "no settings store opened; using one in memory");
    store_ = SettingsStore::OpenMemory(*log_);
  }
  return *store_;
}

void App::SetRoomService(std::unique_ptr<RoomService> r) { rooms_ = std::move(r); }

std::unique_ptr<RoomService> App::SwapRoomService(std::unique_ptr<RoomService> r) {
  // After the swap the parameter holds the former service, so ownership passes to the caller.
  std::swap(rooms_, r);
  return r;
}

RoomService& App::rooms() {
  if (!rooms_) {
    // A copy with no service configured plays alone in memory rather than crash.
    log_->Warn("rooms", "no room service configured; using a private in-memory one");
    rooms_ = MakeMemoryRoomService(MakeMemoryRoomHub(), *log_);
  }
  return *rooms_;
}

// --- scene ---------------------------------------------------------------------

Node* App::NewNode(std::string name, Node* parent) {
  if (!parent) parent = root_.get();
  auto n = std::make_unique<Node>(*this, std::move(name));
  n->parent_ = parent;
  Node* raw = n.get();
  parent->children_.push_back(std::move(n));
  return raw;
}

void App::Register(Component* c) {
  // Order numbers only grow, and appending below keeps components_ in creation order, which the
  // frame loops follow.
  c->order_ = nextOrder_++;
  // Looked up once: the frame loop steps players by this tag, not by a cast a frame.
  if (dynamic_cast<Animator*>(c)) c->mediaKind_ = kAnimator;
  else if (dynamic_cast<ParticleSystem*>(c)) c->mediaKind_ = kParticles;
  else if (dynamic_cast<VideoPlayer*>(c)) c->mediaKind_ = kVideo;
  components_.push_back(c);
  // During a build even an active component waits, since its siblings and template fields may not
  // be set yet.
  if (building_ > 0) { pendingCreated_.push_back(c); return; }
  // A component under an inactive node gets no created hook here; ActivateSubtree can run it
  // later.
  if (c->node_->ActiveInHierarchy()) RunCreated(c);
}

void App::RunCreated(Component* c) {
  if (c->created_ || c->destroyed_) return;
  // Set before the hook, so a hook that activates its own subtree cannot run itself twice.
  c->created_ = true;
  c->OnCreated();
  pendingStarted_.push_back(c);
}

void App::ActivateSubtree(Node* n) {
  // An inactive node hides its whole subtree: descendants stay uncreated even if their own flag is
  // on.
  if (!n->active_) return;
  if (building_ > 0) return;  // the build's end creates them
  for (auto& c : n->components_) RunCreated(c.get());
  for (size_t i = 0; i < n->children_.size(); ++i) ActivateSubtree(n->children_[i].get());
}

void App::EndBuild() {
  // Builds nest; a Spawn inside a screen builder takes the count from 2 to 1 and leaves the flush
  // to the outer build.
  if (--building_ > 0) return;
  FlushCreated();
}

void App::FlushCreated() {
  // The list is taken out first because created hooks may spawn more and refill pendingCreated_
  // while this loop runs.
  auto list = std::move(pendingCreated_);
  pendingCreated_.clear();
  for (Component* c : list)
    if (!c->destroyed_ && c->node_->ActiveInHierarchy()) RunCreated(c);
}

void App::FlushStarted() {
  auto list = std::move(pendingStarted_);
  pendingStarted_.clear();
  for (Component* c : list) {
    if (c->destroyed_ || c->started_) continue;
    // Inactive or disabled components are queued again, so their started hook comes at the first
    // flush that finds them active.
    if (!c->ActiveAndEnabled()) { pendingStarted_.push_back(c); continue; }
    c->started_ = true;
    c->OnStarted();
  }
}

Node* App::Spawn(const Template& t, Node* parent, Vec3 worldPosition, Vec3 worldEuler) {
  if (!t) { log_->Error("scene", "spawn of an empty template"); return nullptr; }
  BeginBuild();
  Node* n = t(*this, parent ? parent : root_.get());
  if (n) {
    // The pose is set before EndBuild so that created hooks already read the final world position
    // and rotation.
    n->SetWorldPosition(worldPosition);
    n->SetWorldEuler(worldEuler);
  }
  EndBuild();
  return n;
}

Node* App::Spawn(const Template& t, Node* parent) {
  if (!t) { log_->Error("scene", "spawn of an empty template"); return nullptr; }
  BeginBuild();
  Node* n = t(*this, parent ? parent : root_.get());
  EndBuild();
  return n;
}

void App::Destroy(Node* n) {
  if (!n || n == root_.get() || n->destroying_) return;
  // The whole subtree is flagged now, not at the frame's end, so its components get no further
  // OnFrame or media step this frame. The explicit stack avoids recursion.
  std::vector<Node*> stack{n};
  while (!stack.empty()) {
    Node* x = stack.back();
    stack.pop_back();
    x->destroying_ = true;
    for (auto& c : x->components_) c->destroying_ = true;
    for (auto& ch : x->children_) stack.push_back(ch.get());
  }
  // The queue holds a Ref rather than a pointer; DestroyPending skips entries that read null by
  // then.
  destroyNodes_.push_back(n->Self());
}

void App::Destroy(Component* c) {
  if (!c || c->destroying_) return;
  c->destroying_ = true;
  destroyComponents_.push_back(c->Self());
}

void App::DestroyTree(Node* n) {
  n->destroying_ = true;
  for (auto& c : n->components_) {
    Component* x = c.get();
    if (x->destroyed_) continue;
    x->destroying_ = true;
    // The destroyed hook goes only to components that had their created hook. Routines and calls
    // are stopped after it, which also catches those the hook itself starts.
    if (x->created_) x->OnDestroyed();
    scheduler_.StopAll(x);
    scheduler_.CancelCalls(x, "");
    x->destroyed_ = true;
  }
  for (size_t i = 0; i < n->children_.size(); ++i) DestroyTree(n->children_[i].get());
}

void App::DestroyPending() {
  bool any = false;
  // A destroyed hook may destroy more; go until nothing is left.
  for (int guard = 0; guard < 64 && (!destroyNodes_.empty() || !destroyComponents_.empty()); ++guard) {
    // Both queues are emptied before any hook runs, so new requests land in the next round; after
    // 64 rounds the rest stays queued for a later call.
    auto comps = std::move(destroyComponents_);
    destroyComponents_.clear();
    auto nodes = std::move(destroyNodes_);
    destroyNodes_.clear();
    std::vector<Component*> freeComps;
    for (auto& r : comps) {
      Component* c = r.get();
      if (!c || c->destroyed_) continue;
      if (c->created_) c->OnDestroyed();
      scheduler_.StopAll(c);
      scheduler_.CancelCalls(c, "");
      c->destroyed_ = true;
      freeComps.push_back(c);
    }
    std::vector<Node*> freeNodes;
    for (auto& r : nodes) {
      Node* n = r.get();
      if (!n) continue;
      DestroyTree(n);
      freeNodes.push_back(n);
    }
    // A round whose entries were all gone already has nothing to unregister or free.
    if (freeComps.empty() && freeNodes.empty()) continue;
    any = true;
    // Unregister before freeing: nothing may keep a pointer to freed memory.
    auto gone = [](Component* c) { return c->destroyed_; };
    std::erase_if(components_, gone);
    std::erase_if(pendingCreated_, gone);
    std::erase_if(pendingStarted_, gone);
    for (Component* c : freeComps) {
      auto& v = c->node_->components_;
      std::erase_if(v, [&](auto& u) { return u.get() == c; });
    }
    for (Node* n : freeNodes) {
      Node* p = n->parent_;
      if (!p) continue;
      // A parent freed earlier in this batch took the node with it.
      auto& sib = p->children_;
      std::erase_if(sib, [&](auto& u) { return u.get() == n; });
    }
  }
  (void)any;
}

void App::DestroyNow(Node* n) {
  if (!n || n == root_.get()) return;
  Destroy(n);
  DestroyPending();
}

void App::KeepAcrossScreens(Node* n) {
  if (!n) return;
  // DoLoadScreen tests the keep flag only on the root's direct children, so the node must leave
  // its parent first.
  n->SetParent(nullptr, true);
  n->keepAcrossScreens = true;
}

Node* App::FindNode(std::string_view name) const { return root_->Find(name); }

// --- screens ---------------------------------------------------------------------

void App::LoadScreen(const std::string& name) { pendingScreen_ = name; }

void App::LoadScreenNow(const std::string& name) {
  pendingScreen_ = name;
  DoLoadScreen();
}

void App::DoLoadScreen() {
  const std::string name = std::move(pendingScreen_);
  // A moved-from string has unspecified content, and Step takes a non-empty name as a pending
  // load.
  pendingScreen_.clear();
  auto it = screens_.find(name);
  // An unknown name leaves the current screen untouched, since nothing has been destroyed yet.
  if (it == screens_.end()) {
    log_->Errorf("scene", "no screen named \"{}\" is registered", name);
    return;
  }
  for (auto& c : root_->children_)
    if (!c->keepAcrossScreens) Destroy(c.get());
  // The old screen is gone before the builder runs, so name and type searches in it cannot find
  // old nodes.
  DestroyPending();
  screen_ = name;
  BeginBuild();
  it->second(*this);
  EndBuild();
  FlushStarted();
}

// --- frame -------------------------------------------------------------------------

void App::StepComponents() {
  FlushStarted();
  // The count is fixed up front: components added by a hook wait for the next frame. The second
  // test in the loop covers a list that shrinks meanwhile.
  const size_t n = components_.size();
  for (size_t i = 0; i < n && i < components_.size(); ++i) {
    Component* c = components_[i];
    if (!c->started_ || c->destroying_ || !c->ActiveAndEnabled()) continue;
    c->OnFrame();
  }
}

void App::StepMedia() {
  const float dt = clock_.DeltaTime();
  const size_t n = components_.size();
  for (size_t i = 0; i < n && i < components_.size(); ++i) {
    Component* c = components_[i];
    // Players need only the created hook, not the started one, to advance.
    if (c->mediaKind_ == kNoMedia || !c->created_ || c->destroying_ || !c->ActiveAndEnabled()) continue;
    switch (c->mediaKind_) {
      case kAnimator: static_cast<Animator*>(c)->Step(dt); break;
      case kParticles: static_cast<ParticleSystem*>(c)->Step(dt, random_); break;
      case kVideo: static_cast<VideoPlayer*>(c)->Step(dt); break;
      default: break;
    }
  }
}

void App::Step() {
  if (quitting_) return;
  clock_.Advance();
  // The scheduler reads gameTime_ through the pointer given at construction, so it must be current
  // before BeginFrame.
  gameTime_ = clock_.TimeD();
  scheduler_.BeginFrame();
  FlushStarted();  // objects made since the last frame start before they see input
  if (renderer_) renderer_->PumpEvents(*this);
  input_.Dispatch(*this);
  if (rooms_) rooms_->Poll();
  StepComponents();
  StepMedia();
  scheduler_.ResumeDue();
  scheduler_.RunDueCalls();
  // Destroys requested earlier in the frame finish before a screen load and before drawing.
  DestroyPending();
  if (!pendingScreen_.empty()) DoLoadScreen();
  if (renderer_ && !quitting_) renderer_->Render(*this);
}

bool App::StepUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    // Step does nothing once quitting, so waiting longer could not change the result through
    // frames.
    if (quitting_) return pred();
    Step();
  }
  return pred();
}

void App::Quit() {
  if (quitting_) return;
  quitting_ = true;
  // A copy is walked because a quit hook may create components and so reallocate the original
  // list.
  auto list = components_;
  for (Component* c : list)
    if (c->created_ && !c->destroyed_) c->OnQuit();
}

Vec2 App::ScreenToWorld(Vec2 p) const {
  // At the default half height of 5, one unit is 960 / 5 = 192 pixels, so pixel (1080, 1920) maps
  // to (2.8125, 5) with the camera at the origin.
  const float ppu = PixelsPerUnit();
  return {(p.x - kDesignWidth * 0.5f) / ppu + cameraCenter.x, (p.y - kDesignHeight * 0.5f) / ppu + cameraCenter.y};
}

Vec2 App::WorldToScreen(Vec2 w) const {
  // Exact inverse of ScreenToWorld: world (0, 0) lands on pixel (540, 960) with a centred camera.
  const float ppu = PixelsPerUnit();
  return {(w.x - cameraCenter.x) * ppu + kDesignWidth * 0.5f, (w.y - cameraCenter.y) * ppu + kDesignHeight * 0.5f};
}

}  // namespace lf
