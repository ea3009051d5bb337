// review_load_bench: what opening a whole recorded match on the Review screen
// costs. One case reads and follows the record alone (JSON, the rules' replay
// of every call); the other builds the screen headless and loads the record
// from its file, as `linefront --replay FILE` does before its first frame.
//
//   build/test/bench/review_load_bench [--benchmark_filter=Screen]
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/App.h"
#include "review/MatchReplay.h"
#include "review/ReviewLayout.h"
#include "review/ReviewManager.h"

namespace {

const std::string kRecord = LF_BENCH_RECORD;  // a whole match of 30 turns, as a copy recorded it

void BM_ReadRecord(benchmark::State& state) {
  std::ifstream in(kRecord, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  for (auto _ : state) {
    review::MatchReplay r;
    if (!review::LoadReplay(text, r)) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.turns.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMicrosecond);

void BM_OpenReviewScreen(benchmark::State& state) {
  lf::AppOptions o;
  o.logToStderr = false;
  lf::App app(o);
  app.args["replay"] = kRecord;
  review::RegisterReviewScreen(app);
  for (auto _ : state) {
    app.LoadScreenNow("Review");  // builds the layout, reads the file, shows turn 1
    app.Step();
    auto* s = app.FindOfType<review::ReviewManager>();
    if (!s || !s->Replay().ok) state.SkipWithError("the record was not loaded");
  }
}
BENCHMARK(BM_OpenReviewScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
