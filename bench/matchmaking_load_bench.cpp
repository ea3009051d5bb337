// matchmaking_load_bench: a matchmaking load run, not a timed test. It hosts
// many headless game copies in this process, each a bot on its own WebSocket
// connection to one linefront-rooms, and has them search and play; then it
// reports what matchmaking did.
//
//   linefront-rooms --listen 127.0.0.1:0 --port-file port &
//   matchmaking_load_bench --url ws://127.0.0.1:$(cat port) --bots 400 --start waves --rooms random
//
// --start waves: --wave bots every --wave-gap seconds of game time; once: all
// at the first frame. --rooms random: random matchmaking (each bot plays
// --matches results, retrying between them); password: bot 2k and 2k + 1
// share a password (one match each; a retry after it is a random search, as
// the result view's retry is). Copies step on the fixed 1/60 s clock, paced
// to --speed times real time on --threads threads (slower when the machine
// cannot keep up; the game-time figures do not depend on it).
//
// Reports (one key=value line, then the same in words):
//   started        matches whose player cards were exchanged (counted per copy)
//   results        matches that reached a result (per copy)
//   uncarded_credit results or exit-view credits without a card exchange (must be 0)
//   net_errors     network error views (must be 0)
//   exit_views     opponents who left after the card (a forfeit; 0 with bots)
//   refused_*      joins the service refused, per copy (mean, max)
//   intro_*        START (the search begins) to the versus intro (the card
//                  arrives), game seconds and wall seconds: p50, p95, max
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "main_screen/MainLayout.h"
#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "match/ClientManager.h"
#include "app/Bot.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "platform/net/NetRoomService.h"
#include "main_screen/SceneContainer.h"
#include "title/TitleLayout.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string url = "ws://127.0.0.1:7750", start = "waves", rooms = "random";
  int bots = 400, threads = 8, matches = 2, wave = 50;
  double waveGap = 5, speed = 4, timeout = 900;
};

// Joins the service refused this copy.
struct Refusals : lf::RoomListener {
  void OnJoinRoomFailed(lf::JoinFailure, const std::string&) override { ++n; }
  int n = 0;
};

struct Copy {
  std::unique_ptr<lf::App> app;
  Bot* bot = nullptr;
  Refusals refusals;
  int startFrame = 0;  // its wave
  bool started = false, done = false;
  // The Main screen root under watch (a weak handle: a retry's new root may
  // sit at the old one's address) and what was seen of it.
  lf::Ref<MainManager> root;
  bool watching = false;
  bool card = false, exitSeen = false, errorSeen = false, endSeen = false;
  // The search under way: when it began (game frame, wall), or -1.
  int64_t searchFrame = -1;
  Clock::time_point searchWall;
  // Counters.
  int cards = 0, uncarded = 0, netErrors = 0, exitViews = 0;
  std::vector<double> introGame, introWall;
};

void Watch(Copy& c, int64_t frame) {
  lf::App& app = *c.app;
  MainManager* mm = app.CurrentScreen() == "Main" ? app.FindOfType<MainManager>() : nullptr;
  if (mm != c.root.get() || (c.watching && !c.root.get())) {
    c.root = mm ? mm->Self<MainManager>() : lf::Ref<MainManager>();
    c.watching = mm != nullptr;
    c.card = c.exitSeen = c.errorSeen = c.endSeen = false;
    if (mm && c.searchFrame < 0) {
      c.searchFrame = frame;
      c.searchWall = Clock::now();
    }
  }
  if (!mm) return;
  const ClientManager* cm = mm->ClientManager();
  if (cm && cm->EnemyCardFlg() && !c.card) {
    c.card = true;
    ++c.cards;
    if (c.searchFrame >= 0) {
      c.introGame.push_back(static_cast<double>(frame - c.searchFrame) / 60.0);
      c.introWall.push_back(std::chrono::duration<double>(Clock::now() - c.searchWall).count());
    }
    c.searchFrame = -1;
  }
  if (cm && cm->GameEndFlg() && !c.endSeen) {
    c.endSeen = true;
    if (!c.card) ++c.uncarded;
  }
  const PopupView* popup = mm->PopupView();
  if (popup && popup->OpenFlg() && popup->_popupText) {
    const std::string& text = popup->_popupText->text;
    if (text == PopupView::kExitMessage && !c.exitSeen) {
      c.exitSeen = true;
      if (c.card) ++c.exitViews;
      else ++c.uncarded;
    }
    if (text == PopupView::kNetworkErrorMessage && !c.errorSeen) {
      c.errorSeen = true;
      ++c.netErrors;
    }
  }
}

std::unique_ptr<lf::App> MakeCopy(const Options& o, int i) {
  lf::AppOptions ao;
  ao.name = "bot" + std::to_string(i);
  ao.headless = true;
  ao.seed = 1000 + static_cast<uint64_t>(i) * 7919;
  ao.fixedClock = true;
  ao.logToStderr = false;
  auto app = std::make_unique<lf::App>(ao);
  app->args["headless"] = "1";
  app->args["no-ads"] = "1";
  app->SetStore(lf::SettingsStore::OpenMemory(app->log()));
  // The tutorial was watched: the copies go straight to matchmaking.
  app->store().SetInt("tutorial_1", 1);
  lf::NetOptions no;
  no.server = o.url;
  no.hostWhenRefused = false;
  app->SetRoomService(lf::MakeNetRoomService(no, app->log()));
  MainLayout::Register(*app);
  Title::RegisterTitleScreen(*app);
  return app;
}

void Begin(const Options& o, Copy& c, int i) {
  lf::App& app = *c.app;
  lf::Node* n = app.NewNode("Bot");
  app.KeepAcrossScreens(n);
  c.bot = n->Add<Bot>();
  c.bot->matches = o.rooms == "password" ? 1 : o.matches;
  if (o.rooms == "password") {
    lf::Node* h = app.NewNode("SceneContainer");
    auto* sc = h->Add<Title::SceneContainer>();
    app.KeepAcrossScreens(h);
    sc->SetPassword("load-" + std::to_string(i / 2));
  }
  app.rooms().AddListener(&c.refusals);
  app.LoadScreenNow("Main");
  c.started = true;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App cli{"Matchmaking load run: headless bots through one linefront-rooms"};
  cli.add_option("--url", o.url, "The room server");
  cli.add_option("--bots", o.bots, "Game copies")->check(CLI::Range(2, 5000));
  cli.add_option("--threads", o.threads, "Threads stepping the copies")->check(CLI::Range(1, 64));
  cli.add_option("--start", o.start, "waves | once")->check(CLI::IsMember({"waves", "once"}));
  cli.add_option("--rooms", o.rooms, "random | password")->check(CLI::IsMember({"random", "password"}));
  cli.add_option("--matches", o.matches, "Results per bot (random)")->check(CLI::Range(1, 100));
  cli.add_option("--wave", o.wave, "Bots per wave")->check(CLI::Range(1, 5000));
  cli.add_option("--wave-gap", o.waveGap, "Game seconds between waves");
  cli.add_option("--speed", o.speed, "Game time runs this many times real time (at most)");
  cli.add_option("--timeout", o.timeout, "Wall seconds before giving up on copies still playing");
  CLI11_PARSE(cli, argc, argv);

  std::vector<Copy> copies(static_cast<size_t>(o.bots));
  for (int i = 0; i < o.bots; ++i) {
    Copy& c = copies[static_cast<size_t>(i)];
    c.app = MakeCopy(o, i);
    // Waves start whole pairs, so that every password finds its friend in the same wave.
    c.startFrame = o.start == "once" ? 0 : static_cast<int>((i / o.wave) * o.waveGap * 60.0);
  }

  const auto t0 = Clock::now();
  const auto deadline = t0 + std::chrono::duration<double>(o.timeout);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t)
    threads.emplace_back([&, t] {
      for (int64_t frame = 0;; ++frame) {
        bool any = false;
        for (size_t i = static_cast<size_t>(t); i < copies.size(); i += static_cast<size_t>(o.threads)) {
          Copy& c = copies[i];
          if (c.done) continue;
          any = true;
          if (!c.started) {
            if (frame < c.startFrame) continue;
            Begin(o, c, static_cast<int>(i));
          }
          c.app->Step();
          Watch(c, static_cast<int64_t>(c.app->clock().Frame()));
          if (c.app->Quitting()) {
            c.done = true;
            ++finished;
          }
        }
        if (!any || Clock::now() > deadline) return;
        const auto due = t0 + std::chrono::duration<double>(static_cast<double>(frame + 1) / (60.0 * o.speed));
        std::this_thread::sleep_until(std::chrono::time_point_cast<Clock::duration>(due));
      }
    });
  for (auto& th : threads) th.join();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();

  int started = 0, results = 0, uncarded = 0, netErrors = 0, exitViews = 0, refusedMax = 0, refusedSum = 0;
  std::vector<double> introGame, introWall;
  for (Copy& c : copies) {
    started += c.cards;
    results += c.bot ? c.bot->MatchesPlayed() : 0;
    uncarded += c.uncarded;
    netErrors += c.netErrors;
    exitViews += c.exitViews;
    refusedSum += c.refusals.n;
    refusedMax = std::max(refusedMax, c.refusals.n);
    introGame.insert(introGame.end(), c.introGame.begin(), c.introGame.end());
    introWall.insert(introWall.end(), c.introWall.begin(), c.introWall.end());
    if (c.app) c.app->rooms().RemoveListener(&c.refusals);
  }
  const double refusedMean = static_cast<double>(refusedSum) / static_cast<double>(copies.size());
  std::printf(
      "bots=%d start=%s rooms=%s finished=%d wall_s=%.1f started=%d results=%d uncarded_credit=%d net_errors=%d "
      "exit_views=%d refused_mean=%.2f refused_max=%d intro_game_p50=%.2f intro_game_p95=%.2f intro_game_max=%.2f "
      "intro_wall_p50=%.2f intro_wall_p95=%.2f intro_wall_max=%.2f\n",
      o.bots, o.start.c_str(), o.rooms.c_str(), finished.load(), wall, started, results, uncarded, netErrors, exitViews,
      refusedMean, refusedMax, Percentile(introGame, 0.5), Percentile(introGame, 0.95),
      introGame.empty() ? 0 : *std::max_element(introGame.begin(), introGame.end()), Percentile(introWall, 0.5),
      Percentile(introWall, 0.95), introWall.empty() ? 0 : *std::max_element(introWall.begin(), introWall.end()));
  std::printf(
      "%d of %d bots finished in %.0f s. Matches started (cards exchanged, per copy): %d; with a result: %d; "
      "credited without a card exchange: %d; network errors: %d; exit views: %d. Refused joins per copy: mean %.2f, "
      "max %d. START to versus intro, game s: p50 %.2f, p95 %.2f, max %.2f (wall s: p50 %.2f, p95 %.2f, max %.2f).\n",
      finished.load(), o.bots, wall, started, results, uncarded, netErrors, exitViews, refusedMean, refusedMax,
      Percentile(introGame, 0.5), Percentile(introGame, 0.95),
      introGame.empty() ? 0 : *std::max_element(introGame.begin(), introGame.end()), Percentile(introWall, 0.5),
      Percentile(introWall, 0.95), introWall.empty() ? 0 : *std::max_element(introWall.begin(), introWall.end()));
  copies.clear();
  return uncarded == 0 && netErrors == 0 ? 0 : 1;
}
