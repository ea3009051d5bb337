// The runtime under the fixed 1/60 s clock: lifecycle across a screen load,
// routines, delayed calls, weak handles, input routing and quit.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/App.h"
#include "platform/Scene.h"

namespace lf {
namespace {

using Lines = std::vector<std::string>;

AppOptions Quiet() {
  AppOptions o;
  o.logToStderr = false;
  return o;
}

// Writes every hook and pointer event it gets into a shared journal.
class Probe : public Component, public PointerHandler {
 public:
  // The journal is borrowed from the test, so several probes write into one list and their order
  // can be compared. Frame lines come on request, since they would swamp a test that runs many
  // frames.
  Probe(Lines* journal, std::string tag, bool frames = false) : j_(journal), tag_(std::move(tag)), frames_(frames) {}
  int frameCount = 0;

  void OnPointerDown(const PointerEvent&) override { Add("down"); }
  void OnPointerUp(const PointerEvent&) override { Add("up"); }
  void OnTap(const PointerEvent&) override { Add("tap"); }
  void OnDragBegin(const PointerEvent&) override { Add("dragBegin"); }
  void OnDrag(const PointerEvent&) override { Add("drag"); }
  void OnDragEnd(const PointerEvent&) override { Add("dragEnd"); }

 protected:
  void OnCreated() override { Add("created"); }
  void OnStarted() override { Add("started"); }
  void OnFrame() override {
    ++frameCount;
    if (frames_) Add("frame");
  }
  void OnDestroyed() override { Add("destroyed"); }
  void OnQuit() override { Add("quit"); }

 private:
  void Add(const std::string& what) { j_->push_back(what + " " + tag_); }
  Lines* j_;
  std::string tag_;
  bool frames_;
};

Probe* MakeProbe(App& app, const std::string& name, Lines* j, bool frames = false, Node* parent = nullptr) {
  return app.NewNode(name, parent)->Add<Probe>(j, name, frames);
}

size_t IndexOf(const Lines& v, const std::string& s) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return i;
  return SIZE_MAX;
}

// --- lifecycle ---------------------------------------------------------------------

TEST(RuntimeLifecycle, ScreenLoadCreatesAllBeforeStartingKeepsSurvivorsAndDestroysTheRest) {
  App app(Quiet());
  Lines j;
  app.RegisterScreen("Title", [&](App& a) {
    MakeProbe(a, "T1", &j, true);
    Node* t2 = &MakeProbe(a, "T2", &j, true)->node();
    MakeProbe(a, "T2child", &j, true, t2);
    a.KeepAcrossScreens(&MakeProbe(a, "Keep", &j, true)->node());
  });
  app.RegisterScreen("Main", [&](App& a) {
    MakeProbe(a, "M1", &j, true);
    MakeProbe(a, "M2", &j, true);
  });

  // Runs the load within the call. Hooks follow the order in which the components were added, and
  // the first start waits for the last create, so a start hook can rely on the whole screen being
  // there.
  app.LoadScreenNow("Title");
  EXPECT_EQ(j, (Lines{"created T1", "created T2", "created T2child", "created Keep", "started T1", "started T2",
                      "started T2child", "started Keep"}));
  Ref<Node> t1 = app.FindNode("T1")->Self();
  j.clear();

  app.LoadScreen("Main");
  EXPECT_EQ(app.CurrentScreen(), "Title") << "a load waits for the end of the frame";
  // One step covers the whole change: the old screen gets its last frame and is destroyed, then
  // the new one is created and started. Keep has no destroyed line, and M1 and M2 get their first
  // frame in the next step.
  app.Step();
  EXPECT_EQ(j, (Lines{"frame T1", "frame T2", "frame T2child", "frame Keep", "destroyed T1", "destroyed T2",
                      "destroyed T2child", "created M1", "created M2", "started M1", "started M2"}));
  EXPECT_EQ(app.CurrentScreen(), "Main");
  EXPECT_FALSE(t1);
  ASSERT_NE(app.FindNode("Keep"), nullptr);
  j.clear();

  app.Step();
  EXPECT_EQ(j, (Lines{"frame Keep", "frame M1", "frame M2"}));
}

TEST(RuntimeLifecycle, SpawnedTemplateCreatesItsWholeTreeBeforeAnyStartAndStartsBeforeItsFirstFrame) {
  App app(Quiet());
  Lines j;
  Template block = [&](App& a, Node* parent) {
    Node* root = a.NewNode("Block", parent);
    root->Add<Probe>(&j, "Block", true);
    a.NewNode("Square", root)->Add<Probe>(&j, "Square", true);
    return root;
  };
  app.Step();
  // Both created lines are in the journal when Spawn returns, while the started lines come with
  // the next Step, just ahead of the first frame lines. A caller can thus still set up the new
  // node before it starts.
  Node* n = app.Spawn(block, nullptr, Vec3{1, 2, 0});
  EXPECT_EQ(j, (Lines{"created Block", "created Square"}));
  EXPECT_FLOAT_EQ(n->WorldPosition().x, 1.f);
  app.Step();
  EXPECT_EQ(j, (Lines{"created Block", "created Square", "started Block", "started Square", "frame Block",
                      "frame Square"}));
}

// --- routines ----------------------------------------------------------------------

Routine Timeline(App& app, std::vector<uint64_t>& at, const bool& go) {
  // Notes the frame number at the start and after each kind of wait. A coroutine keeps reference
  // parameters as references, so the list and the flag must outlive the routine.
  at.push_back(app.clock().Frame());
  co_await Seconds{0.5f};
  at.push_back(app.clock().Frame());
  co_await Frames{3};
  at.push_back(app.clock().Frame());
  co_await NextFrame{};
  at.push_back(app.clock().Frame());
  co_await Until{[&go] { return go; }};
  at.push_back(app.clock().Frame());
}

TEST(RuntimeRoutines, WaitsCountFramesAndGameSecondsOfTheFixedClock) {
  App app(Quiet());
  Lines j;
  Probe* host = MakeProbe(app, "host", &j);
  app.StepFrames(5);
  const uint64_t f0 = app.clock().Frame();
  std::vector<uint64_t> at;
  bool go = false;
  RoutineHandle h = host->Run(Timeline(app, at, go));
  EXPECT_EQ(at, (std::vector<uint64_t>{f0})) << "a routine runs to its first wait at once";
  // The half second ends at step 30, the three frames at 33 and the single frame at 34. Ten more
  // steps reach f0 + 44 with the flag still false, so setting it then lets the routine end at f0 +
  // 45.
  app.StepFrames(29);
  EXPECT_EQ(at.size(), 1u) << "half a second is 30 frames, not 29";
  app.StepFrames(1);
  app.StepFrames(4);
  app.StepFrames(10);
  EXPECT_EQ(at, (std::vector<uint64_t>{f0, f0 + 30, f0 + 33, f0 + 34}));
  EXPECT_TRUE(h.Running());
  go = true;
  app.Step();
  EXPECT_EQ(at.back(), f0 + 45);
  EXPECT_FALSE(h.Running());
}

Routine WaitSeconds(App& app, float s, uint64_t& doneAt) {
  co_await Seconds{s};
  doneAt = app.clock().Frame();
}

TEST(RuntimeRoutines, SecondsResumeAfterTheMatchingNumberOfSixtiethFrames) {
  struct Case { float seconds; uint64_t frames; };
  // 0.1 and 1/60 have no exact float form, so a plain comparison of summed frame times could come
  // out a frame early or late. The exact counts 6 and 1 guard against that.
  for (Case c : {Case{0.5f, 30}, Case{1.0f, 60}, Case{0.1f, 6}, Case{1.0f / 60.0f, 1}, Case{2.5f, 150}}) {
    SCOPED_TRACE(c.seconds);
    App app(Quiet());
    Lines j;
    Probe* host = MakeProbe(app, "host", &j);
    app.StepFrames(3);
    const uint64_t f0 = app.clock().Frame();
    uint64_t doneAt = 0;
    host->Run(WaitSeconds(app, c.seconds, doneAt));
    // Enough for the longest wait of 150. An unfinished routine would leave doneAt at 0, and the
    // unsigned difference would wrap to a huge number and fail.
    app.StepFrames(200);
    EXPECT_EQ(doneAt - f0, c.frames);
  }
}

// Sets the bool when it is destroyed, which shows that a routine's locals were really unwound and
// not just left unresumed. The bool must outlive it.
struct Flag {
  bool* set;
  ~Flag() { *set = true; }
};

// Has no end of its own, so its locals are released when the routine is torn down from outside.
// The first pass runs inside Run, so three steps later n is 4.
Routine Counter(int& n, bool& unwound) {
  Flag f{&unwound};
  for (;;) {
    ++n;
    co_await NextFrame{};
  }
}

TEST(RuntimeRoutines, StoppedByHandleTheRoutineUnwindsAndNeverResumes) {
  App app(Quiet());
  Lines j;
  Probe* host = MakeProbe(app, "host", &j);
  int n = 0;
  bool unwound = false;
  RoutineHandle h = host->Run(Counter(n, unwound));
  app.StepFrames(3);
  EXPECT_EQ(n, 4);
  host->StopRoutine(h);
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(h.Running());
  app.StepFrames(3);
  EXPECT_EQ(n, 4);
}

TEST(RuntimeRoutines, RoutinesDieWithTheirHostNodeOrComponent) {
  for (bool wholeNode : {true, false}) {
    SCOPED_TRACE(wholeNode ? "node destroyed" : "component destroyed");
    App app(Quiet());
    Lines j;
    Probe* host = MakeProbe(app, "host", &j);
    int n = 0;
    bool unwound = false;
    RoutineHandle h = host->Run(Counter(n, unwound));
    app.Step();
    if (wholeNode) app.Destroy(&host->node());
    else app.Destroy(host);
    app.Step();  // the frame of the destruction
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(h.Running());
    // The count is taken after the frame of the destruction, because the test leaves open whether
    // the routine still runs in that frame. What it demands is that no pass follows.
    const int after = n;
    app.StepFrames(5);
    EXPECT_EQ(n, after);
    EXPECT_EQ(IndexOf(j, "destroyed host") != SIZE_MAX, true);
  }
}

Routine Inner(App& app, Lines& log) {
  log.push_back("inner start");
  co_await Frames{3};
  log.push_back("inner end " + std::to_string(app.clock().Frame()));
}

// inner is an output parameter: the test gets the handle while this routine is waiting on it, and
// can stop it from outside.
Routine Outer(Component& host, App& app, Lines& log, RoutineHandle& inner) {
  log.push_back("outer start");
  inner = host.Run(Inner(app, log));
  co_await inner;
  log.push_back("outer resumed " + std::to_string(app.clock().Frame()));
  co_await inner;  // already over: goes straight on
  log.push_back("outer done");
}

TEST(RuntimeRoutines, RoutineStartsAnotherAndWaitsForIt) {
  App app(Quiet());
  Lines j, log;
  Probe* host = MakeProbe(app, "host", &j);
  RoutineHandle inner;
  const uint64_t f0 = app.clock().Frame();
  RoutineHandle outer = host->Run(Outer(*host, app, log, inner));
  app.StepFrames(10);
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "outer start");
  EXPECT_EQ(log[1], "inner start");
  EXPECT_EQ(log[2], "inner end " + std::to_string(f0 + 3));
  const uint64_t resumed = std::stoull(log[3].substr(std::string("outer resumed ").size()));
  // Whether the waiter goes on in the frame where Inner ends or in the next one is left open; both
  // are accepted.
  EXPECT_TRUE(resumed == f0 + 3 || resumed == f0 + 4) << log[3];
  EXPECT_EQ(log[4], "outer done");
  EXPECT_FALSE(outer.Running());

  // Stopping the awaited routine lets the waiter go on.
  log.clear();
  // Ten steps have passed, so this run starts at f0 + 10 and the waiter resumes one step later, at
  // f0 + 11. The log has no "inner end" line, as a stopped routine doesn't run on.
  outer = host->Run(Outer(*host, app, log, inner));
  inner.Stop();
  app.StepFrames(2);
  EXPECT_EQ(log, (Lines{"outer start", "inner start", "outer resumed " + std::to_string(f0 + 11), "outer done"}));
}

// --- delayed calls -----------------------------------------------------------------

TEST(RuntimeCalls, DelayedCallFiresOnceAtItsFrameCanBeCancelledAndDiesWithItsHost) {
  App app(Quiet());
  Lines j;
  Probe* host = MakeProbe(app, "host", &j);
  Probe* doomed = MakeProbe(app, "doomed", &j);
  std::vector<uint64_t> fired;
  int cancelled = 0, orphaned = 0;
  const uint64_t f0 = app.clock().Frame();
  // Both probes use the name AreaUpdateCheck, so the test also shows that a name belongs to one
  // component: the call of doomed is dropped with its node while the one of host still fires.
  host->CallLater("AreaUpdateCheck", 0.5f, [&] { fired.push_back(app.clock().Frame()); });
  host->CallLater("Other", 0.5f, [&] { ++cancelled; });
  doomed->CallLater("AreaUpdateCheck", 0.5f, [&] { ++orphaned; });
  EXPECT_TRUE(host->CallPending("Other"));
  host->CancelCall("Other");
  EXPECT_FALSE(host->CallPending("Other"));
  EXPECT_TRUE(host->CallPending("AreaUpdateCheck"));
  app.Destroy(&doomed->node());
  app.StepFrames(29);
  EXPECT_TRUE(fired.empty());
  // Goes on to f0 + 89, past f0 + 60, where a repeating call would have fired again.
  app.StepFrames(60);
  EXPECT_EQ(fired, (std::vector<uint64_t>{f0 + 30}));
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(orphaned, 0);
  EXPECT_FALSE(host->CallPending("AreaUpdateCheck"));
}

// --- weak handles ------------------------------------------------------------------

// Destroys a node during its frame and looks at the handle right after.
class Destroyer : public Component {
 public:
  Ref<Node> target;
  bool sawValidAfterDestroy = false;

 protected:
  void OnFrame() override {
    if (Node* n = target.get()) {
      app().Destroy(n);
      // Destroy marks the node and leaves the removal for later in the step, so the handle still
      // gives the same pointer here and Destroying() tells the state. Once the handle is empty,
      // the check above skips the block and the node isn't destroyed twice.
      sawValidAfterDestroy = target.get() == n && n->Destroying();
    }
  }
};

TEST(RuntimeRefs, HandleStaysValidInTheFrameOfDestroyAndIsEmptyAfter) {
  App app(Quiet());
  Lines j;
  Probe* block = MakeProbe(app, "block", &j);
  Probe* child = MakeProbe(app, "child", &j, false, &block->node());
  Ref<Node> node = block->node().Self();
  Ref<Probe> comp = block->Self<Probe>();
  Ref<Probe> childComp = child->Self<Probe>();
  auto* d = app.NewNode("destroyer")->Add<Destroyer>();
  d->target = node;
  app.Step();
  EXPECT_TRUE(d->sawValidAfterDestroy);
  EXPECT_FALSE(node);
  EXPECT_FALSE(comp);
  EXPECT_FALSE(childComp) << "children go with their parent";
  EXPECT_EQ(std::count(j.begin(), j.end(), "destroyed block"), 1);
  EXPECT_EQ(std::count(j.begin(), j.end(), "destroyed child"), 1);
  EXPECT_EQ(app.FindNode("block"), nullptr);
}

// --- input -------------------------------------------------------------------------

// Design pixels of a world point.
Vec2 Px(App& app, float wx, float wy) { return app.WorldToScreen({wx, wy}); }

Probe* WorldTarget(App& app, const std::string& name, Lines* j, Vec2 at, int order) {
  Probe* p = MakeProbe(app, name, j);
  p->node().localPosition = {at.x, at.y, 0};
  auto* hb = p->node().Add<HitBox>();
  hb->size = {1, 1};
  hb->sortingOrder = order;
  return p;
}

Lines PointerLines(const Lines& j) {
  Lines v;
  // Drops the lifecycle lines, which share the journal with the pointer events. The probes of the
  // input tests don't ask for frame lines, so those need no filter.
  for (auto& s : j)
    if (!s.starts_with("created") && !s.starts_with("started")) v.push_back(s);
  return v;
}

TEST(RuntimeInput, UiAboveTheWorldTakesThePointer) {
  App app(Quiet());
  Lines j;
  // Even a sorting order of 100 does not lift the world object above the UI.
  WorldTarget(app, "world", &j, {0, 0}, 100);
  Node* canvas = app.NewNode("canvas");
  canvas->Add<Canvas>();
  Probe* ui = MakeProbe(app, "ui", &j, false, canvas);
  auto* rect = ui->node().Add<UiRect>();
  rect->sizeDelta = {200, 200};
  rect->raycastTarget = true;
  const Vec2 c = Px(app, 0, 0);
  app.input().PointerDown(c.x, c.y);
  app.input().PointerUp(c.x, c.y);
  app.Step();
  EXPECT_EQ(PointerLines(j), (Lines{"down ui", "up ui", "tap ui"}));

  // A faded-out view that does not block lets the pointer through.
  j.clear();
  // Set on the canvas node, the group also covers the rect below it, though that rect's
  // raycastTarget is still true.
  canvas->Add<FadeGroup>()->blocksRaycasts = false;
  app.input().PointerDown(c.x, c.y);
  app.input().PointerUp(c.x, c.y);
  app.Step();
  EXPECT_EQ(PointerLines(j), (Lines{"down world", "up world", "tap world"}));
}

TEST(RuntimeInput, TopmostUiWinsByCanvasOrderThenByLaterSibling) {
  App app(Quiet());
  Lines j;
  auto panel = [&](Node* parent, const std::string& name) {
    Probe* p = MakeProbe(app, name, &j, false, parent);
    auto* r = p->node().Add<UiRect>();
    r->sizeDelta = {300, 300};
    r->raycastTarget = true;
  };
  Node* low = app.NewNode("low");
  low->Add<Canvas>()->sortingOrder = 0;
  panel(low, "under");
  panel(low, "over");  // later sibling: drawn on top
  Node* popup = app.NewNode("popup");
  popup->Add<Canvas>()->sortingOrder = 10;
  panel(popup, "popup");
  const Vec2 c = Px(app, 0, 0);
  auto tap = [&] {
    j.clear();
    app.input().PointerDown(c.x, c.y);
    app.input().PointerUp(c.x, c.y);
    app.Step();
    return PointerLines(j);
  };
  // Either order in the tree: the canvas order decides, not which was made first.
  EXPECT_EQ(tap(), (Lines{"down popup", "up popup", "tap popup"}));
  // If tree order counted between canvases, making low the later sibling would turn the result
  // round; popup still wins by 10 against 0.
  low->SetAsLastSibling();
  EXPECT_EQ(tap(), (Lines{"down popup", "up popup", "tap popup"}));
  // An inactive canvas takes no part, which leaves the two panels of low, and the later sibling
  // gets the tap.
  popup->Activate(false);
  EXPECT_EQ(tap(), (Lines{"down over", "up over", "tap over"}));
}

TEST(RuntimeInput, HigherSortingOrderWinsWhereHitAreasOverlap) {
  struct Case { int first, second; const char* winner; };
  // The second case has the earlier object on top, so creation order isn't what decides, and the
  // third puts a negative order below 0.
  for (Case c : {Case{1, 5, "second"}, Case{5, 1, "first"}, Case{-2, 0, "second"}}) {
    SCOPED_TRACE(std::to_string(c.first) + " vs " + std::to_string(c.second));
    App app(Quiet());
    Lines j;
    WorldTarget(app, "first", &j, {0, 0}, c.first);
    WorldTarget(app, "second", &j, {0.3f, 0}, c.second);
    const Vec2 p = Px(app, 0.2f, 0);  // inside both
    app.input().PointerDown(p.x, p.y);
    app.input().PointerUp(p.x, p.y);
    app.Step();
    const std::string w = c.winner;
    EXPECT_EQ(PointerLines(j), (Lines{"down " + w, "up " + w, "tap " + w}));
  }
}

TEST(RuntimeInput, ReleaseOrderIsUpThenTapOverThePressedObjectThenDragEnd) {
  struct Move { char kind; float wx; };  // d = down, m = move, u = up; world x, y = 0
  struct Case { const char* name; std::vector<Move> moves; Lines want; };
  // A move of 0.03 stays under the threshold and gives no drag lines. The first move past it gives
  // both dragBegin and drag, so two moves make two drag lines. The tap depends on where the
  // release is, not on whether there was a drag. Object b gets nothing even when the release is
  // over it, as up and dragEnd go to the object that was pressed.
  const std::vector<Case> cases = {
      {"press and release", {{'d', 0}, {'u', 0}}, {"down a", "up a", "tap a"}},
      {"jitter under the drag threshold", {{'d', 0}, {'m', 0.03f}, {'u', 0.03f}}, {"down a", "up a", "tap a"}},
      {"drag released over it",
       {{'d', 0}, {'m', 0.2f}, {'m', 0.3f}, {'u', 0.3f}},
       {"down a", "dragBegin a", "drag a", "drag a", "up a", "tap a", "dragEnd a"}},
      {"drag released over another object",
       {{'d', 0}, {'m', 1.0f}, {'m', 2.0f}, {'u', 2.0f}},
       {"down a", "dragBegin a", "drag a", "drag a", "up a", "dragEnd a"}},
      {"drag released over nothing",
       {{'d', 0}, {'m', -2.0f}, {'u', -2.0f}},
       {"down a", "dragBegin a", "drag a", "up a", "dragEnd a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app(Quiet());
    Lines j;
    WorldTarget(app, "a", &j, {0, 0}, 0);
    WorldTarget(app, "b", &j, {2, 0}, 0);
    // The whole gesture is fed in before one step, and each move past the threshold still gets its
    // own drag line, so moves within a frame are not merged.
    for (Move m : c.moves) {
      const Vec2 p = Px(app, m.wx, 0);
      if (m.kind == 'd') app.input().PointerDown(p.x, p.y);
      if (m.kind == 'm') app.input().PointerMove(p.x, p.y);
      if (m.kind == 'u') app.input().PointerUp(p.x, p.y);
    }
    app.Step();
    EXPECT_EQ(PointerLines(j), c.want);
  }
}

// --- quit --------------------------------------------------------------------------

TEST(RuntimeQuit, QuitNotifiesEveryLiveComponentOnceAndStopsTheFrames) {
  App app(Quiet());
  Lines j;
  app.RegisterScreen("Title", [&](App& a) {
    MakeProbe(a, "title", &j);
    a.KeepAcrossScreens(&MakeProbe(a, "keep", &j)->node());
  });
  app.LoadScreenNow("Title");
  // hidden is inactive and still gets its quit line; gone is destroyed during the step and gets
  // none.
  Probe* hidden = MakeProbe(app, "hidden", &j);
  hidden->node().Activate(false);
  Probe* gone = MakeProbe(app, "gone", &j);
  app.Destroy(&gone->node());
  app.Step();
  j.clear();
  app.Quit();
  app.Quit();
  Lines quits = j;
  // Sorted, so the test doesn't depend on the order in which components are told.
  std::sort(quits.begin(), quits.end());
  EXPECT_EQ(quits, (Lines{"quit hidden", "quit keep", "quit title"}));
  const uint64_t frame = app.clock().Frame();
  app.StepFrames(3);
  EXPECT_EQ(app.clock().Frame(), frame);
}

}  // namespace
}  // namespace lf
