// referee_bench: what the room server's referee costs per relayed call. One
// iteration judges a whole honest match as the server would see it (placements
// with their 256-byte grids, turn changes, the result), and a second case a
// single placement on a board in mid-match.
//
//   build/bench/bench/referee_bench
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "server/Protocol.h"
#include "server/Referee.h"

namespace {

constexpr int kMaster = 1, kGuest = 2;

struct Call {
  int actor;
  std::string packed;  // viewId, method, [args], as the server reads them after the room id
};

std::string Grid(int row, int col, int v) {
  std::string g(256, '\0');
  g[static_cast<size_t>((row * 8 + col) * 4 + 3)] = static_cast<char>(v);
  return g;
}

std::string Place(int side, int row, int col) {
  lf::rooms::Writer w;
  w.Int(1).Str("UpdateBlock").Array(2).Ext(67, Grid(row, col, side)).Int(side);
  return w.Take();
}

std::string TurnChange(int side) {
  lf::rooms::Writer w;
  w.Int(1).Str("TurnChange").Array(1).Int(side);
  return w.Take();
}

// Seven placements and eight passes a side, then the master's draw.
std::vector<Call> HonestMatch() {
  std::vector<Call> calls;
  for (int c = 0; c < 7; ++c)
    for (int side : {kMaster, kGuest}) {
      calls.push_back({side, Place(side, 0, c)});
      calls.push_back({side, TurnChange(side)});
    }
  for (int t = 0; t < 8; ++t)
    for (int side : {kMaster, kGuest}) calls.push_back({side, TurnChange(side)});
  lf::rooms::Writer w;
  w.Int(1).Str("GameEnd").Array(2).Int(kMaster).Bool(true);
  calls.push_back({kMaster, w.Take()});
  return calls;
}

void BM_JudgeWholeMatch(benchmark::State& state) {
  const std::vector<Call> calls = HonestMatch();
  lf::rooms::Referee ref;
  int64_t judged = 0;
  for (auto _ : state) {
    ref.Begin(kMaster, kGuest);
    for (const Call& c : calls) {
      const Rules::Reject why = ref.Judge(c.actor, lf::rooms::Reader(c.packed.data(), c.packed.size()));
      if (why != Rules::Reject::None) state.SkipWithError(Rules::ReasonText(why));
      benchmark::DoNotOptimize(why);
    }
    judged += static_cast<int64_t>(calls.size());
  }
  state.SetItemsProcessed(judged);
}
BENCHMARK(BM_JudgeWholeMatch);

void BM_JudgeOnePlacement(benchmark::State& state) {
  // Mid-match: six turns each played; the master places next.
  std::vector<Call> calls = HonestMatch();
  calls.resize(6 * 4);
  lf::rooms::Referee start;
  start.Begin(kMaster, kGuest);
  for (const Call& c : calls) start.Judge(c.actor, lf::rooms::Reader(c.packed.data(), c.packed.size()));
  const std::string place = Place(kMaster, 0, 6);
  for (auto _ : state) {
    lf::rooms::Referee ref = start;
    const Rules::Reject why = ref.Judge(kMaster, lf::rooms::Reader(place.data(), place.size()));
    benchmark::DoNotOptimize(why);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JudgeOnePlacement);

}  // namespace

BENCHMARK_MAIN();
