/*
 * Puts a self-playing bot into the page and reports the game's state to the page's scripts as
 * JSON. The bot starts either from the page's arguments at start-up or later through an exported
 * call, and both ways meet in one function that does nothing once a bot exists. The shared g_bot
 * reference enforces that and supplies the match count and last result to the report.
 */
#include "app/web/PageBot.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/Bot.h"
#include "common/Const.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/SettingsStore.h"
#include "platform/web/WebBackends.h"

namespace lf::web {

namespace {
Ref<::Bot> g_bot;  // the page's one bot, for lf_web_state()
}  // namespace

void AddPageBot(App& app) {
  if (!app.args.count("bot")) return;
  // atoi gives 0 for text that is no number, so a missing, malformed or negative value ends up as
  // one match.
  const int matches = std::max(1, std::atoi(app.args.count("matches") ? app.args["matches"].c_str() : "1"));
  StartPageBot(app, matches, app.args["pointer"] == "page");
}

void StartPageBot(App& app, int matches, bool pagePointer) {
  if (g_bot) return;
  lf::Node* n = app.NewNode("Bot");
  // The bot has to live through the change from one screen to the next, or it would stop at the
  // first one.
  app.KeepAcrossScreens(n);
  ::Bot* bot = n->Add<::Bot>();
  bot->matches = matches;
  if (pagePointer) {
    bot->pointerOut = [](int kind, Vec2 at) {
      // The bot aims in design coordinates and the page presses in its own. A point that
      // DesignToPage cannot convert is dropped, not sent.
      float x = 0, y = 0;
      if (DesignToPage(at.x, at.y, x, y)) PushPagePointer(kind, x, y);
    };
    bot->pointerBusy = [] { return PagePointerPending() > 0; };
  }
  g_bot = bot->Self<::Bot>();
}

}  // namespace lf::web

// The game as the page's tests read it: {"screen", "rate", "points", "played", "result", "quit"} as JSON.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lf_web_state() {
  // Static because the caller reads the returned pointer after this function has ended. The next
  // call overwrites the text, so it must be copied before then.
  static std::string json;
  lf::App* app = lf::web::PageApp();
  if (!app) return "{}";
  const ::Bot* bot = lf::web::g_bot.get();
  // The room appears as a hash of its name cut to at most five digits: enough to compare two pages
  // without giving the name. It is empty outside a room.
  json = "{\"screen\":\"" + app->CurrentScreen() + "\",\"rate\":\"" +
         app->store().GetString(Common::Const::PLAYER_RATE_KEY, "1500") + "\",\"points\":" +
         std::to_string(app->store().GetInt(Common::Const::PANEL_GACHA_POINT, 0)) + ",\"played\":" +
         std::to_string(bot ? bot->MatchesPlayed() : 0) + ",\"result\":\"" + (bot ? bot->LastResult() : "") +
         "\",\"quit\":" + (app->Quitting() ? "true" : "false") + ",\"inRoom\":" +
         (app->rooms().InRoom() ? "true" : "false") + ",\"room\":\"" +
         (app->rooms().CurrentRoom() ? std::to_string(std::hash<std::string>{}(app->rooms().CurrentRoom()->name) % 100000) : "") +
         "\",\"players\":" + std::to_string(app->rooms().PlayerList().size()) + "}";
  return json.c_str();
}

// Tests: the page plays by itself from here on, its finger pressed by the page when pagePointer.
extern "C" EMSCRIPTEN_KEEPALIVE void lf_web_start_bot(int matches, int pagePointer) {
  if (lf::App* app = lf::web::PageApp()) lf::web::StartPageBot(*app, std::max(1, matches), pagePointer != 0);
}

