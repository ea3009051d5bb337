/*
 * Turns the launch arguments into a room service with its match recording, an optional Bot and a
 * pace factor. The arguments are read out of app.args at the time of the call, so they must be
 * filled in first. Bad numbers fall back to defaults or are clamped, and a bad server or think
 * value is logged, so none of them stops the setup.
 */
#include "app/NetSetup.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/Bot.h"
#include "platform/App.h"
#include "platform/KeptRecords.h"
#include "platform/Node.h"
#include "platform/net/MatchRecorder.h"
#include "platform/net/NetRoomService.h"

namespace {

// A missing key and an empty value look the same to callers: both give "".
std::string Arg(const lf::App& app, const char* key) {
  auto it = app.args.find(key);
  return it == app.args.end() ? std::string() : it->second;
}

// The whole text must be a number: "12" gives 12, while "12x" gives def.
int IntArg(const lf::App& app, const char* key, int def) {
  const std::string s = Arg(app, key);
  if (s.empty()) return def;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<int>(v) : def;
}

// "MIN-MAX" or "SECONDS" of thought per move, 0 … 60 s; false when it is neither.
bool ParseThink(const std::string& text, float& lo, float& hi) {
  // "2-5" splits into 2 and 5; "3" has no dash and serves as both ends; "-3" leaves the first part
  // empty and is refused.
  const size_t dash = text.find('-');
  const std::string a = text.substr(0, dash), b = dash == std::string::npos ? a : text.substr(dash + 1);
  char* end = nullptr;
  lo = std::strtof(a.c_str(), &end);
  if (a.empty() || !end || *end) return false;
  hi = std::strtof(b.c_str(), &end);
  if (b.empty() || !end || *end) return false;
  return lo >= 0.0f && hi >= lo && hi <= 60.0f;
}

}  // namespace

void SetupNetworking(lf::App& app) {
  lf::NetOptions o;
  o.server = Arg(app, "server");
  if (o.server.empty())
    if (const char* env = std::getenv("LINEFRONT_SERVER"); env && *env) o.server = env;
  if (!o.server.empty()) {
    lf::ServerUrl u;
    if (!lf::ParseServerUrl(o.server, u))
      app.log().Errorf("net", "--server {}: expected ws://HOST:PORT or wss://HOST:PORT", o.server);
  }
  // Every online match is kept in the profile's records folder; --record also writes to a chosen file.
  lf::App* a = &app;
  // Reads the clock at each call through a plain pointer, so the app must outlive the taps holding
  // this.
  auto frame = [a] { return a->clock().Frame(); };
  std::shared_ptr<lf::MessageTap> kept =
      lf::MatchRecorder::OpenKept(lf::KeptRecordsFolder(Arg(app, "profile")), frame, app.log());
  const std::string record = Arg(app, "record");
  if (!record.empty()) o.tap = std::make_shared<lf::TeeTap>(kept, lf::MatchRecorder::Open(record, frame, app.log()));
  else o.tap = kept;
  app.log().Infof("net", "room service: {}", o.server.empty() ? lf::DefaultServerUrl() + " (hosted here if nobody answers)" : o.server);
  app.SetRoomService(lf::MakeNetRoomService(o, app.log()));

  // Any non-empty value counts, even "0".
  if (!Arg(app, "bot").empty()) {
    lf::Node* n = app.NewNode("Bot");
    app.KeepAcrossScreens(n);
    Bot* bot = n->Add<Bot>();
    bot->matches = std::max(1, IntArg(app, "matches", 1));
    bot->quitWithoutResult = !Arg(app, "quit-without-result").empty();
    bot->answerAfterSeconds = static_cast<float>(std::clamp(IntArg(app, "answer-after", 0), 0, 25));
    if (const std::string think = Arg(app, "think"); !think.empty()) {
      float lo = 0, hi = 0;
      // A maximum of 0 parses but is refused here, since Bot::ThinkFrames takes it as unset and
      // uses thinkFrames.
      if (ParseThink(think, lo, hi) && hi > 0.0f) {
        bot->thinkMinSeconds = lo;
        bot->thinkMaxSeconds = hi;
      } else {
        app.log().Errorf("bot", "--think {}: expected seconds MIN-MAX within 0 … 60; the default pace is used", think);
      }
    }
  }
}

// 0 without "headless"; otherwise 1 to 16, so a speed of 40 gives 16.
float PaceFactor(const lf::App& app) {
  if (Arg(app, "headless").empty()) return 0.0f;
  return static_cast<float>(std::clamp(IntArg(app, "speed", 1), 1, 16));
}
