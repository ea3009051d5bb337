// The computer's levels against each other: whole matches of two headless
// copies on the fixed 1/60 s step, each driven by a Bot of one level, the
// levels changing sides every match (the master moves first). Reports the
// share of matches the stronger level won (draws count as not won) for Hard
// against Normal and Normal against Easy.
//
//   build/release/bench/bot_levels_bench                   # 200 matches a pairing
//   LF_BOT_MATCHES=20 build/release/bench/bot_levels_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "main_screen/MainManager.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "app/Bot.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "tests/support/TwoCopies.h"

namespace {

int Matches() {
  const char* n = std::getenv("LF_BOT_MATCHES");
  const int v = n ? std::atoi(n) : 0;
  return v > 0 ? v : 200;
}

void AddBot(lf::App& app, Bot::Level level) {
  lf::Node* n = app.NewNode("Bot");
  app.KeepAcrossScreens(n);
  Bot* bot = n->Add<Bot>();
  bot->level = level;
  bot->matches = 1000;  // never quits: the match is read and thrown away here
  bot->thinkFrames = 1;
}

std::string Result(lf::App& app) {
  MainManager* mm = MainOf(app);
  VictoryView* vv = mm ? mm->VictoryView() : nullptr;
  return vv && vv->_victoryText ? vv->_victoryText->text : "";
}

// One match; +1 when `strong` won, 0 for a draw, -1 for a loss, -2 when it did not finish.
int PlayOne(Bot::Level strong, Bot::Level weak, int index) {
  TwoCopiesOptions o;
  o.seedA = 1000 + static_cast<uint64_t>(index) * 2;
  o.seedB = o.seedA + 1;
  const bool strongIsA = index % 2 == 0;
  TwoCopies tc(o);
  AddBot(tc.A(), strongIsA ? strong : weak);
  AddBot(tc.B(), strongIsA ? weak : strong);
  lf::App& s = strongIsA ? tc.A() : tc.B();
  const bool over = tc.StepUntil(
      [&] {
        ClientManager* a = ClientOf(tc.A());
        ClientManager* b = ClientOf(tc.B());
        return a && b && a->GameEndFlg() && b->GameEndFlg() && !Result(tc.A()).empty() && !Result(tc.B()).empty();
      },
      60 * 60 * 30);
  if (!over) return -2;
  const std::string r = Result(s);
  return r == "Win" ? 1 : r == "Draw" ? 0 : -1;
}

void Pairing(benchmark::State& state, Bot::Level strong, Bot::Level weak) {
  const int n = Matches();
  int won = 0, drawn = 0, lost = 0, unfinished = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      const int r = PlayOne(strong, weak, i);
      won += r == 1;
      drawn += r == 0;
      lost += r == -1;
      unfinished += r == -2;
    }
  }
  state.counters["matches"] = n;
  state.counters["won"] = won;
  state.counters["drawn"] = drawn;
  state.counters["lost"] = lost;
  state.counters["unfinished"] = unfinished;
  state.counters["win_share"] = n > 0 ? static_cast<double>(won) / n : 0;
}

void BM_HardAgainstNormal(benchmark::State& state) { Pairing(state, Bot::Level::Hard, Bot::Level::Normal); }
void BM_NormalAgainstEasy(benchmark::State& state) { Pairing(state, Bot::Level::Normal, Bot::Level::Easy); }

}  // namespace

BENCHMARK(BM_HardAgainstNormal)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NormalAgainstEasy)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
