// linefront: the game. Parses the command line, opens the settings store of
// the profile, installs the window/sound/video backends (or none when
// headless), the room service, registers the screens and runs the frame loop.
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "common/Version.h"
#include "platform/Ads.h"
#include "platform/App.h"
#include "platform/DataDir.h"
#include "platform/SettingsStore.h"
#include "platform/net/NetRoomService.h"

#include "app/NetSetup.h"
#include "app/Screens.h"
#include "platform/media/MediaBackends.h"

namespace {
// Set from the signal handler; a signal handler can only reach a static.
volatile std::sig_atomic_t g_stop = 0;
// Only the flag is set here, because a signal can arrive in the middle of any statement. The frame
// loop reads it before its next step and makes the app.Quit() call itself.
void OnSignal(int) { g_stop = 1; }

// A mistyped profile would write into another player's store: refused, never replaced.
const CLI::Validator kProfileName(
    [](std::string& s) {
      // CLI11 takes an empty string as acceptance and anything else as the error text to print, so
      // success has to return an empty string.
      return lf::SettingsStore::ValidProfileName(s)
                 ? std::string()
                 : "a profile name is 1 to 32 of A-Z a-z 0-9 _ - (got \"" + s + "\")";
    },
    "NAME");

const CLI::Validator kServerUrl(
    [](std::string& s) {
      // The parsed parts are thrown away. Only success counts here, and the text goes on unchanged
      // in app.args.
      lf::ServerUrl u;
      return lf::ParseServerUrl(s, u) ? std::string() : "expected ws://HOST:PORT or wss://HOST:PORT (got \"" + s + "\")";
    },
    "URL");

// WxH, each side at least the smallest window the layout still reads in (90 x 160).
bool ParseWindow(const std::string& s, int& w, int& h) {
  // The first x splits the text. A second one, as in 90x160x2, falls on the height side and fails
  // the digit test below.
  const size_t x = s.find('x');
  // Refuses a missing x, an empty width and an empty height. Eleven characters is the length of
  // 16384x16384, the largest size allowed, and leaves at most nine digits to a side, so atoi
  // cannot overflow an int.
  if (x == std::string::npos || x == 0 || x + 1 >= s.size() || s.size() > 11) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (i != x && (s[i] < '0' || s[i] > '9')) return false;
  w = std::atoi(s.substr(0, x).c_str());
  h = std::atoi(s.substr(x + 1).c_str());
  // Both outputs are already written when the range test fails: 80x160 returns false with w at 80.
  // Callers must go by the result, not by the values.
  return w >= 90 && h >= 160 && w <= 16384 && h <= 16384;
}

const CLI::Validator kWindowSize(
    [](std::string& s) {
      int w = 0, h = 0;
      return ParseWindow(s, w, h) ? std::string() : "expected WIDTHxHEIGHT, at least 90x160 (got \"" + s + "\")";
    },
    "WxH");
}  // namespace

// Order matters here: the arguments are complete before the first service reads them, the store
// and backends are in place before networking, and the screens are registered before one is
// loaded.
int main(int argc, char** argv) {
  CLI::App cli{"Linefront: a two-player block-battle puzzle"};
  cli.set_version_flag("--version", std::string("linefront ") + lf::kVersion, "Print the version and exit");
  bool headless = false, debugStart = false, bot = false, noAds = false, noBot = false, quitWithoutResult = false;
  int frames = 0, matches = 1, speed = 1, answerAfter = 0;
  uint64_t seed = 0;
  std::string profile = "default", server, screenshot, password, record, replay, screen, think, window = "540x960";
  cli.add_flag("--headless", headless, "No window and no sound; fixed 1/60 s step");
  cli.add_option("--frames", frames, "Run this many frames, then exit (0: until quit)")->check(CLI::NonNegativeNumber);
  cli.add_option("--profile", profile, "Settings profile (two copies on one machine are two players)")
      ->check(kProfileName);
  cli.add_option("--server", server, "Room server, ws://host:port or wss://host:port")
      ->check(kServerUrl)->envname("LINEFRONT_SERVER");
  cli.add_option("--seed", seed, "Seed of the random source (0: from the clock)");
  cli.add_option("--screenshot", screenshot, "Write a PNG of the last frame (with --frames)");
  cli.add_option("--password", password, "Test convenience: start a room-password match at once");
  cli.add_flag("--debug-start", debugStart, "Test convenience: solo test mode (turns never change)");
  cli.add_flag("--bot", bot, "Play by itself (headless opponent and load for tests)");
  cli.add_option("--matches", matches, "With --bot: matches to play before exiting")->check(CLI::PositiveNumber);
  cli.add_flag("--quit-without-result", quitWithoutResult,
               "With --bot: quit after an exit or network error view instead of searching again");
  cli.add_option("--think", think, "With --bot: seconds of thought per move, MIN-MAX (e.g. 1.5-4)");
  cli.add_option("--answer-after", answerAfter, "With --bot: seconds before it accepts a rematch offer (0: at once)")
      ->check(CLI::Range(0, 25));
  cli.add_option("--speed", speed, "Headless over a network: run the fixed step K times real time (1..16)")
      ->check(CLI::Range(1, 16));
  cli.add_option("--record", record, "Write every message of the match as JSON lines to PATH");
  cli.add_option("--replay", replay, "Review a recorded match (a --record or kept record) turn by turn");
  cli.add_flag("--no-ads", noAds, "Never show adverts");
  cli.add_flag("--no-bot", noBot, "(scripts/play) do not start a bot opponent");
  cli.add_option("--screen", screen, "Test convenience: first screen to load")
      ->check(CLI::IsMember({"Title", "Main"}));
  cli.add_option("--window", window, "Window size WxH (default 540x960)")->check(kWindowSize);
  // Returns from main on a bad argument, and also for --help and --version, so none of these
  // creates an App or opens a profile's store.
  CLI11_PARSE(cli, argc, argv);

  // The clock replaces 0 before the seed is copied to the options and to app.args, so both hold
  // the number really used and a run can be repeated by passing it to --seed.
  if (seed == 0) seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  lf::AppOptions opts;
  opts.name = profile;
  opts.headless = headless;
  opts.seed = seed;
  // Screenshots and headless runs use the fixed step so that frames are repeatable.
  opts.fixedClock = headless || !screenshot.empty();
  lf::App app(opts);

  // Optional keys are entered only when they were given, since readers such as
  // HandOverFromCommandLine test for presence with count(). An entry with an empty value would
  // still count as given.
  auto& args = app.args;
  if (headless) args["headless"] = "1";
  if (frames > 0) args["frames"] = std::to_string(frames);
  args["profile"] = profile;
  if (!server.empty()) args["server"] = server;
  args["seed"] = std::to_string(seed);
  if (!password.empty()) args["password"] = password;
  if (debugStart) args["debug-start"] = "1";
  // The number of matches travels only with the bot. Without --bot the key is absent, whatever
  // --matches said.
  if (bot) { args["bot"] = "1"; args["matches"] = std::to_string(matches); }
  if (!think.empty()) args["think"] = think;
  if (answerAfter > 0) args["answer-after"] = std::to_string(answerAfter);
  if (quitWithoutResult) args["quit-without-result"] = "1";
  args["speed"] = std::to_string(speed);
  if (!record.empty()) args["record"] = record;
  if (!replay.empty()) args["replay"] = replay;
  if (noAds) args["no-ads"] = "1";
  if (!screenshot.empty()) args["screenshot"] = screenshot;

  // A missing asset folder or privacy page is logged and the start goes on, so the log is the
  // place to look when sprites or sounds are absent.
  const std::string data = lf::FindDataDir("assets");
  app.log().Infof("app", "linefront {}; data folder {}", lf::kVersion, data);
  if (!std::filesystem::is_directory(lf::AssetDir()))
    app.log().Errorf("app", "no assets in {} (nor in XDG_DATA_DIRS); sprites, sounds and clips are missing", data);
  if (!std::filesystem::is_regular_file(lf::PrivacyPagePath()))
    app.log().Errorf("app", "no privacy page at {}", lf::PrivacyPagePath());

  // House adverts (never ready under --no-ads).
  app.SetAds(lf::MakeHouseAds(app));
  app.SetStore(lf::SettingsStore::OpenFile(lf::SettingsStore::ProfilePath(profile, &app.log()), app.log()));

  lf::MediaOptions media;
  media.headless = headless;
  media.screenshotPath = screenshot;
  // The result can be ignored: a given size has passed kWindowSize, which runs this same function,
  // and the default 540x960 is within the limits.
  ParseWindow(window, media.windowWidth, media.windowHeight);
  // A failed window is retried once with the headless backends. If headless was asked for from the
  // start there is nothing to fall back to, so a failure is not retried.
  if (!lf::InstallMediaBackends(app, media) && !headless) {
    app.log().Error("app", "no window could be opened; running headless");
    media.headless = true;
    lf::InstallMediaBackends(app, media);
  }

  SetupNetworking(app);
  const float pace = PaceFactor(app);  // 0: unpaced; K: K times real time

  RegisterScreens(app);
  // An explicit --screen wins over --replay, which otherwise opens Review in place of Title.
  if (screen.empty()) screen = replay.empty() ? "Title" : "Review";
  app.LoadScreenNow(screen);
  // An empty CurrentScreen() is the sign that loading failed. Main is tried next, and if that
  // fails too the loop still runs, with an empty scene.
  if (app.CurrentScreen().empty()) app.LoadScreenNow("Main");
  if (app.CurrentScreen().empty()) app.log().Error("app", "no screen could be loaded; running an empty scene");

  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; frames == 0 || f < frames; ++f) {
    // Checked ahead of Step(), so a signal or a quit from the previous frame ends the loop without
    // another step.
    if (g_stop) app.Quit();
    if (app.Quitting()) break;
    app.Step();
    // Each deadline is counted from start, not from the previous frame, so small delays don't add
    // up and a late frame is caught up by the next ones. With a 1/60 s step and a pace of 4, frame
    // 239 is due at 240 / 60 / 4 = 1 second.
    if (opts.fixedClock && pace > 0) {
      // Over a network a headless copy keeps to (a multiple of) real time.
      const auto due = start + std::chrono::duration<double>((f + 1) * app.clock().Step() / pace);
      // The deadline is a floating-point duration and is cast back to the clock's own type. One
      // already past returns at once.
      std::this_thread::sleep_until(std::chrono::time_point_cast<std::chrono::steady_clock::duration>(due));
    }
  }
  // Reached when --frames ran out before anything asked to quit, so both ways out of the loop go
  // through Quit().
  if (!app.Quitting()) app.Quit();
  if (!screenshot.empty()) {
    // Having no renderer counts as a failed screenshot. The exit code of 1 lets a calling script
    // notice it.
    if (!app.renderer() || !app.renderer()->SaveScreenshot(screenshot)) {
      app.log().Error("app", "screenshot could not be written");
      return 1;
    }
  }
  return 0;
}
