// Frame time of a Main-screen-sized frame at 1080 x 1920 (64 panels, 64
// blocks, 3 hand pieces of 4 squares, 200 particles, 20 labels) with the bloom
// on and off, and the share of the screen each frame draws again; the same scene standing still (nothing to draw: the cost of the
// frame loop and the comparison, and the allocations it makes, which should be
// none); and the decoding rate of a 720p H.264 clip on one thread.
//
// Needs an X display; for the software renderer on two cores run it as
//   LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 taskset -c 0,1 xvfb-run -a build/bench/render_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/DataDir.h"
#include "platform/AssetNames.h"
#include "platform/media/FfmpegVideo.h"
#include "platform/media/GlRenderer.h"
#include "platform/media/MediaBackends.h"

// Every allocation of the program through operator new, counted.
std::atomic<uint64_t> g_allocations{0};
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// CPU seconds of the whole process, the GL driver's threads included: on a
// busy machine this says more about the cost of a frame than the wall clock.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

constexpr lf::Color kMaster{81, 0, 171, 1};
constexpr lf::Color kGuest{90, 171, 0, 1};

struct Scene {
  std::unique_ptr<lf::App> app;
  lf::GlRenderer* gl = nullptr;
  std::vector<lf::Node*> squares;
  lf::Text* clock = nullptr;
};

lf::SpriteRenderer* AddSprite(lf::App& app, lf::Node* parent, lf::Vec3 pos, lf::Vec2 size, lf::Color c,
                              std::string sprite, int order) {
  lf::Node* n = app.NewNode("Sprite", parent);
  n->localPosition = pos;
  auto* sr = n->Add<lf::SpriteRenderer>();
  sr->sprite = std::move(sprite);
  sr->size = size;
  sr->color = c;
  sr->sortingOrder = order;
  return sr;
}

bool Build(Scene& s, bool bloom) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  lf::AppOptions o;
  o.name = "bench";
  o.headless = false;
  o.logToStderr = false;
  s.app = std::make_unique<lf::App>(o);
  lf::MediaOptions m;
  m.windowWidth = 1080;
  m.windowHeight = 1920;
  m.audio = false;  // a shown window: the path the game takes, presented every frame
  if (!lf::InstallMediaBackends(*s.app, m)) return false;
  s.gl = dynamic_cast<lf::GlRenderer*>(s.app->renderer());
  if (!s.gl) return false;
  lf::App& app = *s.app;
  lf::Node* fx = app.NewNode("PostFx");
  fx->Add<lf::PostProcessLayer>()->on = bloom;
  fx->Add<lf::PostProcessVolume>()->on = bloom;

  lf::Node* board = app.NewNode("Board");
  board->localPosition = {0, 0.5f, 0};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const lf::Vec3 at{-2.24f + 0.64f * c, -2.24f + 0.64f * r, 0};
      AddSprite(app, board, at, {0.64f, 0.64f}, (r < 4 ? kMaster : kGuest) * 0.1f, std::string(lf::assets::kCellPanel), 0);
      auto* b = AddSprite(app, board, at, {0.6f, 0.6f}, r < 4 ? lf::Color{0.567f, 0, 1.197f, 1} : lf::Color{0.63f, 171, 0, 1},
                          lf::assets::PanelSkin((r * 8 + c) % 35), 1);
      b->gradient.enabled = true;
      b->gradient.topLeft = b->gradient.topRight = {1, 1, 1, 0.3f};
      b->gradient.bottomLeft = b->gradient.bottomRight = {1, 1, 1, 0};
    }
  for (int p = 0; p < 3; ++p) {
    lf::Node* piece = app.NewNode("HandPiece");
    piece->localPosition = {-1.8f + 1.8f * p, -3.6f, 0};
    piece->localScale = {0.5f, 0.5f, 0.5f};
    for (int k = 0; k < 4; ++k) {
      auto* sq = AddSprite(app, piece, {0.64f * (k % 2) - 0.32f, 0.64f * (k / 2) - 0.32f, 0}, {0.64f, 0.64f}, kMaster,
                           lf::assets::PanelSkin(p), 5);
      s.squares.push_back(&sq->node());
    }
  }
  for (int k = 0; k < 4; ++k) {
    lf::Node* n = app.NewNode("Burst");
    n->localPosition = {-2.0f + 1.3f * k, 3.8f, 0};
    auto* ps = n->Add<lf::ParticleSystem>();
    ps->burst = 50;
    ps->emissionRate = 0;
    ps->startSpeed = 0.3f;
    ps->startSize = 0.15f;
    ps->startColor = k % 2 ? kGuest : kMaster;
    ps->lifetime = 1e6f;
    ps->playOnStart = true;
  }
  lf::Node* ui = app.NewNode("Canvas");
  ui->Add<lf::Canvas>();
  const char* texts[] = {"あなた", "相手", "1500", "1515", "残り 15 ターン", "あなたのターン", "YOU", "ENEMY",
                         "Win", "Lose", "Draw", "タイトルへ", "もう一度", "パス", "接続中...", "0:30",
                         "対戦相手を探しています", "Linefront", "v1.0.0", "30"};
  for (int i = 0; i < 20; ++i) {
    lf::Node* n = app.NewNode("Label", ui);
    auto* r = n->Add<lf::UiRect>();
    r->anchorMin = r->anchorMax = {0, 0};
    r->anchoredPosition = {270.0f + 540.0f * (i % 2), 1880.0f - 90.0f * (i / 2)};
    r->sizeDelta = {500, 80};
    auto* t = n->Add<lf::Text>();
    t->text = texts[i];
    t->fontSize = 40;
    if (i == 19) s.clock = t;
  }
  app.StepFrames(5);
  return true;
}

void BM_MainFrame(benchmark::State& state) {
  const bool bloom = state.range(0) != 0;
  Scene s;
  if (!Build(s, bloom)) {
    state.SkipWithError("no window (run under xvfb-run)");
    return;
  }
  int frame = 0;
  double redrawn = 0;
  const double cpu0 = ProcessCpuSeconds();
  const uint64_t allocs0 = g_allocations.load();
  for (auto _ : state) {
    // Squares turn and the clock counts down, as in a turn.
    for (lf::Node* n : s.squares) n->localEuler.z = static_cast<float>(frame % 90);
    s.clock->text = std::to_string(30 - (frame / 60) % 30);
    s.app->Step();
    s.gl->Finish();
    redrawn += s.gl->Stats().redrawn;
    ++frame;
  }
  // The clock's label is rendered again once a second: that frame allocates.
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - allocs0) / static_cast<double>(state.iterations());
  state.counters["redrawn_share"] = redrawn / static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = (ProcessCpuSeconds() - cpu0) * 1000.0 / static_cast<double>(state.iterations());
  state.counters["quads"] = s.gl->Stats().quads;
  state.counters["draws"] = s.gl->Stats().drawCalls;
  state.SetLabel(bloom ? "bloom on" : "bloom off (light mode)");
}
BENCHMARK(BM_MainFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_StillFrame(benchmark::State& state) {
  Scene s;
  if (!Build(s, true)) {
    state.SkipWithError("no window (run under xvfb-run)");
    return;
  }
  // Particles that never move: nothing on screen changes from here on.
  for (auto* ps : s.app->FindAllOfType<lf::ParticleSystem>()) ps->startSpeed = 0;
  for (auto* ps : s.app->FindAllOfType<lf::ParticleSystem>())
    for (auto& p : ps->particles) p.vel = {0, 0, 0};
  s.app->StepFrames(3);
  const uint64_t drawn0 = s.gl->Stats().framesDrawn;
  const double cpu0 = ProcessCpuSeconds();
  const uint64_t allocs0 = g_allocations.load();
  for (auto _ : state) s.app->Step();
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocations.load() - allocs0) / n;
  state.counters["cpu_ms_per_frame"] = (ProcessCpuSeconds() - cpu0) * 1000.0 / n;
  state.counters["drawn"] = static_cast<double>(s.gl->Stats().framesDrawn - drawn0);
  state.SetLabel("bloom on, nothing changes");
}
BENCHMARK(BM_StillFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

void BM_Decode720p(benchmark::State& state) {
  lf::Log log("bench", false);
  lf::FfmpegVideo video(log, lf::AssetDir(), true);
  std::string err;
  auto clip = video.Open(std::string(lf::assets::kBenchClip720p), err);
  if (!clip) {
    state.SkipWithError(err.c_str());
    return;
  }
  std::vector<uint8_t> rgba;
  double t = 0;
  const double step = 1.0 / 30;
  for (auto _ : state) {
    if (t > clip->Length()) {
      state.PauseTiming();
      clip->Seek(0);
      t = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(clip->FrameAt(t, rgba));
    t += step;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("1280x720 H.264 to RGBA, one thread");
}
BENCHMARK(BM_Decode720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
