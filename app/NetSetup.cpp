#include "app/NetSetup.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "net/Bot.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/net/MatchRecorder.h"
#include "platform/net/NetRoomService.h"

namespace {

std::string Arg(const lf::App& app, const char* key) {
  auto it = app.args.find(key);
  return it == app.args.end() ? std::string() : it->second;
}

int IntArg(const lf::App& app, const char* key, int def) {
  const std::string s = Arg(app, key);
  if (s.empty()) return def;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<int>(v) : def;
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
  const std::string record = Arg(app, "record");
  if (!record.empty()) {
    lf::App* a = &app;
    o.tap = lf::MatchRecorder::Open(record, [a] { return a->clock().Frame(); }, app.log());
  }
  app.log().Infof("net", "room service: {}", o.server.empty() ? lf::DefaultServerUrl() + " (hosted here if nobody answers)" : o.server);
  app.SetRoomService(lf::MakeNetRoomService(o, app.log()));

  if (!Arg(app, "bot").empty()) {
    lf::Node* n = app.NewNode("Bot");
    app.KeepAcrossScreens(n);
    Bot* bot = n->Add<Bot>();
    bot->matches = std::max(1, IntArg(app, "matches", 1));
  }
}

float PaceFactor(const lf::App& app) {
  if (Arg(app, "headless").empty()) return 0.0f;
  return static_cast<float>(std::clamp(IntArg(app, "speed", 1), 1, 16));
}
