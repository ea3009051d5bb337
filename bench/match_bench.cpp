// A whole match of two copies, headless, on the fixed 1/60 s step: 15 turns
// each, a piece dropped through the pointer every turn, with the game's own
// timings (banners, the 0.5 s line check, capture animations). Reports the CPU
// time of the whole match, building both screens included.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "common/BoardGrid.h"
#include "main_screen/MainLayout.h"
#include "main_screen/MainManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "pieces/PlacementBlock.h"
#include "platform/App.h"
#include "platform/Input.h"
#include "platform/MemoryRoomService.h"
#include "platform/SettingsStore.h"

namespace {

struct Copy {
  std::unique_ptr<lf::App> app;
  // Looked up again on each call, so no pointer is held over a screen change. Both helpers give
  // null while there is no MainManager.
  MainManager* mm() const { return app->FindOfType<MainManager>(); }
  ClientManager* cm() const { return mm() ? mm()->ClientManager() : nullptr; }
};

// The two copies share only the hub, through which they find each other. Settings are in memory,
// so a run neither reads nor leaves a profile on disk.
Copy MakeCopy(const std::shared_ptr<lf::MemoryRoomHub>& hub, const char* name, uint64_t seed) {
  lf::AppOptions o;
  o.name = name;
  o.seed = seed;
  o.logToStderr = false;
  Copy c{std::make_unique<lf::App>(o)};
  c.app->args["headless"] = "1";
  c.app->args["no-ads"] = "1";
  c.app->SetStore(lf::SettingsStore::OpenMemory(c.app->log()));
  c.app->SetRoomService(lf::MakeMemoryRoomService(hub, c.app->log()));
  MainLayout::Register(*c.app);
  return c;
}

struct Match {
  // Must stay above the copies: members are initialised in order of declaration, and MakeCopy()
  // needs the hub.
  std::shared_ptr<lf::MemoryRoomHub> hub = lf::MakeMemoryRoomHub();
  Copy a = MakeCopy(hub, "A", 11), b = MakeCopy(hub, "B", 12);

  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      a.app->Step();
      b.app->Step();
    }
  }
  template <class F>
  bool StepUntil(F f, int max) {
    // The condition is tested before each step and once more after the last, so one that already
    // holds costs no frame.
    for (int i = 0; i < max; ++i) {
      if (f()) return true;
      Step();
    }
    return f();
  }

  bool Start() {
    a.app->LoadScreenNow("Main");
    // Only A steps here, for up to 120 frames (2 s), so that it is in a room before B starts
    // looking.
    a.app->StepUntil([&] { return a.app->rooms().InRoom(); }, 120);
    b.app->LoadScreenNow("Main");
    if (!a.app->rooms().InRoom()) {  // a build without matchmaking: one room by hand
      for (Copy* c : {&a, &b}) {
        c->app->rooms().Connect("v1.0.0");
        c->app->rooms().JoinOrCreateRoom("bench", lf::RoomOptions{});
      }
      Step();
      a.mm()->CreateGame();
      b.mm()->CreateGame();
    }
    return StepUntil([&] { return a.cm() && b.cm() && a.cm()->TimeLimitRunning() && b.cm()->TimeLimitRunning(); },
                     2400);
  }

  bool Settled() {
    ClientManager* x = a.cm();
    ClientManager* y = b.cm();
    // A finished game counts as settled at once, since the running time limits asked for below may
    // not come again.
    if (x->GameEndFlg() || y->GameEndFlg()) return true;
    return !x->CallPending("AreaUpdateCheck") && !y->CallPending("AreaUpdateCheck") && x->TurnFlg() == y->TurnFlg() &&
           !x->DeleteNowFlg() && !y->DeleteNowFlg() && x->TimeLimitRunning() && y->TimeLimitRunning();
  }

  // Legal drops of the mover's hand, as its hand piece tests them.
  static std::vector<std::tuple<int, int, int>> Legal(ClientManager* cm) {
    std::vector<std::tuple<int, int, int>> out;
    const auto& areas = cm->AreaList();
    for (int i = 0; i < 3; ++i) {
      const HoldBlock* hb = cm->HoldBlockList()[static_cast<size_t>(i)];
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          bool ok = true, flagged = false;
          for (const auto& row : hb->BlockList())
            for (const PlacementBlock* pb : row) {
              // The offset of 2 puts block position (2, 2) on the cell (r, c). A block at
              // PositionY 1 tried at r = 0 gives row -1 and rules the drop out. The bounds are
              // tested first, so areas is not indexed outside the board.
              const int rr = r + pb->PositionY() - 2, cc = c + pb->PositionX() - 2;
              if (rr < 0 || rr > 7 || cc < 0 || cc > 7 || areas[rr][cc]->Block()) ok = false;
              else flagged = flagged || areas[rr][cc]->PlacementFlg();
            }
          // Free cells are not enough: at least one covered cell must have PlacementFlg() set.
          if (ok && flagged) out.emplace_back(i, r, c);
        }
    }
    return out;
  }

  // Press, drag and release hand piece i so that its reference cell lands on (row, col).
  void Drop(Copy& c, int i, int row, int col) {
    lf::App& app = *c.app;
    HoldBlock* hb = c.cm()->HoldBlockList()[static_cast<size_t>(i)];
    // Cells are 0.64 apart, and the 0.15 moves the point away from zero on either side. Column 0
    // gives 0.15 * 0.64 - 2.24 = -2.144; row 0 arrives as k = -3 and gives -3.15 * 0.64 - 2.24 =
    // -4.256.
    auto snap = [](int k) { return (static_cast<float>(k) + (k >= 0 ? 0.15f : -0.15f)) * 0.64f - 2.24f; };
    const lf::Vec3 target = c.mm()->HoldParentTransform()->WorldMatrix().TransformPoint({snap(col), snap(row - 3), 0});
    const lf::Vec3 start = hb->node().WorldPosition();
    const lf::Vec2 s0 = app.WorldToScreen({start.x, start.y});
    const lf::Vec2 s1 = app.WorldToScreen({target.x, target.y});
    app.input().PointerDown(s0.x, s0.y);
    Step();
    // Goes past the drag threshold first, in a frame of its own; the four moves after it then run
    // evenly from the start point to the target.
    app.input().PointerMove(s0.x, s0.y + 2 * lf::Input::kDragThreshold);
    Step();
    for (int k = 1; k <= 4; ++k) {
      const float t = static_cast<float>(k) / 4;
      app.input().PointerMove(s0.x + (s1.x - s0.x) * t, s0.y + (s1.y - s0.y) * t);
      Step();
    }
    app.input().PointerUp(s1.x, s1.y);
    Step();
  }

  // Returns the number of placements made.
  int Play() {
    // The fixed seed, with a plain modulo instead of a library distribution, picks the same index
    // from the same list on every platform.
    std::mt19937 rnd(7);
    int placements = 0;
    for (int turn = 0; turn < 30; ++turn) {
      if (!StepUntil([&] { return Settled(); }, 3000)) break;
      if (a.cm()->GameEndFlg()) break;
      Copy& mover = a.cm()->CheckNowTurn() ? a : b;
      const auto legal = Legal(mover.cm());
      if (legal.empty()) {
        // A pass uses up one of the 30 turns but adds no placement.
        mover.cm()->PassTurn();
        continue;
      }
      const auto [i, r, c] = legal[rnd() % legal.size()];
      Drop(mover, i, r, c);
      // Read after the frame of the release, so a drop that did not take adds nothing.
      placements += mover.cm()->BlockSetFlg() ? 1 : 0;
    }
    // Gives both copies up to 600 frames (10 s) to reach the end; the placements are returned even
    // if they do not.
    StepUntil([&] { return a.cm()->GameEndFlg() && b.cm()->GameEndFlg() && !b.cm()->DeleteNowFlg(); }, 600);
    return placements;
  }
};

void BM_WholeMatch(benchmark::State& state) {
  int placements = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    // Built and destroyed inside the timed loop, so setup and teardown count in the time.
    Match m;
    if (!m.Start()) {
      state.SkipWithError("the match did not start");
      return;
    }
    // Overwritten in each iteration: the counters show the last match, not a sum or a mean.
    placements = m.Play();
    frames = m.a.app->clock().Frame();
  }
  state.counters["placements"] = placements;
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_WholeMatch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
