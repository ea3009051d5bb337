/*
 * Runs two headless copies of the game side by side so that a test can play a match between them.
 * The constructor builds both apps, loads Main in A and waits for A to be in a room before B may
 * load. Step() then moves A, B and the shared hub's clock forward together, and the StepUntil
 * variants repeat it until a condition holds. Drop() plays a piece by pointer events, stepping
 * either one copy or both between them.
 */
#include "tests/support/TwoCopies.h"

#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main_screen/MainLayout.h"
#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/net/NetRoomService.h"
#include "platform/SettingsStore.h"
#include "main_screen/SceneContainer.h"
#include "title/TitleLayout.h"

namespace {

// mkdtemp fills in the XXXXXX in place and creates the directory. If that fails, the plain base
// comes back, and a base such as /tmp does not pass the name check in the destructor, so it is not
// deleted.
std::string MakeTempDir() {
  std::string base = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
  std::string tmpl = base + "/linefront-test-XXXXXX";
  if (char* d = mkdtemp(tmpl.data())) return d;
  return base;
}

void RegisterTestScreens(lf::App& app) {
  MainLayout::Register(app);
  Title::RegisterTitleScreen(app);
}

}  // namespace

TwoCopies::TwoCopies(TwoCopiesOptions options) : opts_(std::move(options)) {
  dir_ = MakeTempDir();
  hub_ = lf::MakeMemoryRoomHub();
  a_ = MakeApp("A", opts_.seedA);
  b_ = MakeApp("B", opts_.seedB);
  Load(*a_, opts_.passwordA, opts_.debugA);
  // A gets into its room before B starts looking, so A creates the room and is the master.
  if (opts_.server.empty()) {
    // Only A steps here, for at most 120 frames or two seconds of game time; frames_ stays at 0.
    a_->StepUntil([&] { return a_->rooms().InRoom(); }, 120);
  } else {
    // A real server answers in wall time, which a frame count cannot bound, so the limit is 20
    // seconds and each round sleeps a millisecond.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!a_->rooms().InRoom() && std::chrono::steady_clock::now() < deadline) {
      a_->Step();
      poll(nullptr, 0, 1);
    }
  }
  if (opts_.startB) StartB();
}

TwoCopies::~TwoCopies() {
  // Scenes first (their components unsubscribe from the services), then the files.
  a_.reset();
  b_.reset();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (dir_.find("linefront-test-") != std::string::npos) std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<lf::App> TwoCopies::MakeApp(const std::string& name, uint64_t seed) {
  lf::AppOptions o;
  o.name = name;
  o.headless = true;
  o.seed = seed;
  o.fixedClock = true;
  o.logToStderr = std::getenv("LF_TEST_LOG") != nullptr;
  auto app = std::make_unique<lf::App>(o);
  app->args["headless"] = "1";
  app->args["no-ads"] = "1";
  // The name is part of the path, so A and B never share a settings file.
  app->SetStore(lf::SettingsStore::OpenFile(dir_ + "/" + name + "/settings.db", app->log()));
  if (opts_.server.empty()) {
    app->SetRoomService(lf::MakeMemoryRoomService(hub_, app->log()));
  } else {
    lf::NetOptions net;
    // Only B can be sent to another address; with serverB empty, both use the same one.
    net.server = name == "B" && !opts_.serverB.empty() ? opts_.serverB : opts_.server;
    net.hostWhenRefused = false;
    app->SetRoomService(lf::MakeNetRoomService(net, app->log()));
  }
  RegisterTestScreens(*app);
  return app;
}

// beforeLoad runs first, so what it stores is there when Main loads. For A this happens inside the
// constructor, for B not until StartB().
void TwoCopies::Load(lf::App& app, const std::string& password, bool debug) {
  if (opts_.beforeLoad) opts_.beforeLoad(app);
  // Without a password or debug flag no container is made, and Main loads with nothing handed
  // over.
  if (!password.empty() || debug) {
    lf::Node* n = app.NewNode("SceneContainer");
    auto* sc = n->Add<Title::SceneContainer>();
    // The node must be marked before LoadScreenNow, or it would not outlast the change of screen.
    app.KeepAcrossScreens(n);
    sc->SetPassword(password);
    sc->SetDebugFlg(debug);
  }
  app.LoadScreenNow("Main");
}

void TwoCopies::StartB() {
  // A second call does nothing, so calling this after an automatic start does not reload B's
  // screen.
  if (bStarted_) return;
  bStarted_ = true;
  Load(*b_, opts_.passwordB, opts_.debugB);
}

void TwoCopies::Step(int frames) {
  for (int i = 0; i < frames; ++i) {
    a_->Step();
    if (bStarted_) b_->Step();
    // The hub's clock (empty rooms' time to live) follows the copies' 60 frames a second.
    ++frames_;
    // Working from the total keeps rounding from piling up: frames 1, 2 and 3 give 16, 33 and 50
    // ms, so the hub advances by 16, 17 and 17. Adding 16 each time would reach only 960 ms after
    // 60 frames.
    const int64_t ms = frames_ * 1000 / 60;
    hub_->AdvanceMs(static_cast<int>(ms - hubMs_));
    hubMs_ = ms;
  }
}

// The condition is tested before each frame and once after the last, so one that already holds
// costs no frame and maxFrames 0 just tests it.
bool TwoCopies::StepUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    Step();
  }
  return pred();
}

bool TwoCopies::StepUntilFor(const std::function<bool()>& pred, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    Step();
    if (!opts_.server.empty()) poll(nullptr, 0, 1);  // the server's answer is on the wall clock
  }
  return pred();
}

bool TwoCopies::StepUntilMatchCreated(int maxFrames) {
  return StepUntil(
      [&] {
        // Both are looked up again on every check, since a copy has no MainManager until its Main
        // screen is loaded.
        MainManager* ma = MainOf(*a_);
        MainManager* mb = MainOf(*b_);
        return ma && mb && ma->GameCreated() && mb->GameCreated();
      },
      maxFrames);
}

bool TwoCopies::StepUntilPlaying(int maxFrames) {
  // Both intros over and both first-turn clocks running.
  return StepUntil(
      [&] {
        ClientManager* ca = ClientOf(*a_);
        ClientManager* cb = ClientOf(*b_);
        return ca && cb && ca->InitFlg() && cb->InitFlg() && ca->TimeLimitRunning() && cb->TimeLimitRunning();
      },
      maxFrames);
}

MainManager* MainOf(lf::App& app) { return app.FindOfType<MainManager>(); }

ClientManager* ClientOf(lf::App& app) {
  MainManager* mm = MainOf(app);
  return mm ? mm->ClientManager() : nullptr;
}

// Cells are 0.64 apart, and columns 0 to 7 run from -2.24 to 2.24 around the root. At scale 1 with
// the root at the origin, row 3, column 7 gives (2.24, -0.32). The x scale serves both axes, so
// the board must be scaled evenly.
lf::Vec2 CellCenterWorld(lf::App& app, int row, int col) {
  MainManager* mm = MainOf(app);
  if (!mm || !mm->WorldTransform()) return {};
  const lf::Node* w = mm->WorldTransform();
  const float s = w->localScale.x;
  const lf::Vec3 p = w->WorldPosition();
  return {(-2.24f + 0.64f * static_cast<float>(col)) * s + p.x, (-2.24f + 0.64f * static_cast<float>(row)) * s + p.y};
}

namespace {

// TwoCopies::Step already steps this copy, so stepping app as well would run it twice per frame.
// Without both, the other copy and the hub's clock stand still.
void StepCopy(lf::App& app, TwoCopies* both, int frames) {
  if (both) both->Step(frames);
  else app.StepFrames(frames);
}

// A point in the hold parent's frame whose snap lands on cell index k: the snap
// truncates towards zero, so nudge a little towards zero's far side.
float SnapPoint(int k) { return (static_cast<float>(k) + (k >= 0 ? 0.15f : -0.15f)) * 0.64f - 2.24f; }

}  // namespace

void Drop(lf::App& app, int handIndex, int row, int col, TwoCopies* both) {
  ClientManager* cm = ClientOf(app);
  MainManager* mm = MainOf(app);
  // A missing match or a bad hand index returns quietly with no frame stepped, so a caller has to
  // check the board to know that a drop took place.
  if (!cm || !mm || handIndex < 0 || handIndex >= static_cast<int>(cm->HoldBlockList().size())) return;
  HoldBlock* hb = cm->HoldBlockList()[static_cast<size_t>(handIndex)];
  lf::Node* holdParent = mm->HoldParentTransform();
  if (!hb || !holdParent) return;

  // The lifted piece's reference cell stands three rows above its snapped origin.
  const lf::Vec3 targetLocal{SnapPoint(col), SnapPoint(row - 3), 0};
  // For row 0, column 3 the snapped origin is column 3, row -3, which makes the local point
  // (-0.224, -4.256). Measured in cells from -2.24 that is 3.15 and -3.15, and truncation gives 3
  // and -3.
  const lf::Vec3 targetWorld = holdParent->WorldMatrix().TransformPoint(targetLocal);
  const lf::Vec3 start = hb->node().WorldPosition();
  // Both screen points are fixed before the press, because the piece moves once it is lifted.
  const lf::Vec2 s0 = app.WorldToScreen({start.x, start.y});
  const lf::Vec2 s1 = app.WorldToScreen({targetWorld.x, targetWorld.y});

  app.input().PointerDown(s0.x, s0.y);
  StepCopy(app, both, 1);
  // Past the drag threshold first, then in a few steps to the target.
  app.input().PointerMove(s0.x, s0.y + 2 * lf::Input::kDragThreshold);
  StepCopy(app, both, 1);
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    // t runs 0.25, 0.5, 0.75, 1, so the last move is exactly on the target and has its own frame
    // before the release.
    const float t = static_cast<float>(i) / kSteps;
    app.input().PointerMove(s0.x + (s1.x - s0.x) * t, s0.y + (s1.y - s0.y) * t);
    StepCopy(app, both, 1);
  }
  app.input().PointerUp(s1.x, s1.y);
  StepCopy(app, both, 1);
}
