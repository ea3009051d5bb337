// Routine scheduling cost: 10,000 live routines that each wait one frame,
// resumed every frame. Reported as ns per resume (target: under 100 ns).
#include <benchmark/benchmark.h>

#include "platform/App.h"

namespace {

class Host : public lf::Component {};

lf::Routine Spin() {
  for (;;) co_await lf::NextFrame{};
}

lf::Routine Sleeper() {
  for (;;) co_await lf::Seconds{1000.0f};
}

lf::AppOptions Quiet() {
  lf::AppOptions o;
  o.logToStderr = false;
  return o;
}

void Counters(benchmark::State& state, int64_t resumesPerFrame) {
  state.SetItemsProcessed(state.iterations() * resumesPerFrame);
  state.counters["per_resume"] = benchmark::Counter(static_cast<double>(resumesPerFrame),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every routine is due every frame.
void BM_ResumeEveryFrame(benchmark::State& state) {
  lf::App app(Quiet());
  auto* host = app.NewNode("host")->Add<Host>();
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) host->Run(Spin());
  for (auto _ : state) {
    app.scheduler().BeginFrame();
    app.scheduler().ResumeDue();
  }
  Counters(state, n);
}
BENCHMARK(BM_ResumeEveryFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same number resumed, with as many again waiting on a long timer: what
// the waiting ones cost the frame.
void BM_ResumeAmongSleepers(benchmark::State& state) {
  lf::App app(Quiet());
  auto* host = app.NewNode("host")->Add<Host>();
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    host->Run(Spin());
    host->Run(Sleeper());
  }
  for (auto _ : state) {
    app.scheduler().BeginFrame();
    app.scheduler().ResumeDue();
  }
  Counters(state, n);
}
BENCHMARK(BM_ResumeAmongSleepers)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
