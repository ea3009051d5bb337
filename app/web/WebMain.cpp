// linefront in a browser: the same App, screens and game code as the desktop
// program, with the web backends. The page (platform/web/index.html) loads
// this after the asset package, with the settings folder (IndexedDB) mounted
// and read; the frame loop is the browser's animation frame.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Screens.h"
#include "app/web/PageBot.h"
#include "platform/Ads.h"
#include "platform/App.h"
#include "platform/SettingsStore.h"
#include "platform/media/MediaBackends.h"
#include "platform/web/WebBackends.h"

namespace {

std::unique_ptr<lf::App> g_app;  // the page's one copy of the game, driven by the browser's frames

void Frame() {
  lf::App& app = *g_app;
  if (app.Quitting()) {
    emscripten_cancel_main_loop();
    return;
  }
  const double start = emscripten_get_now();
  app.Step();
  lf::web::AfterFrame(app, emscripten_get_now() - start);
}

}  // namespace

int main() {
  // Settings live under the IndexedDB-backed folder the page mounted.
  setenv("XDG_DATA_HOME", lf::web::kPersistDir, 1);
  lf::AppOptions opts;
  opts.name = "linefront";
  opts.headless = false;
  opts.seed = static_cast<uint64_t>(emscripten_get_now() * 1000.0);
  opts.fixedClock = false;
  g_app = std::make_unique<lf::App>(opts);
  lf::App& app = *g_app;
  app.args["profile"] = "default";
  app.args["seed"] = std::to_string(opts.seed);
  lf::web::ReadPageArguments(app);

  app.SetAds(lf::MakeHouseAds(app));
  app.SetStore(lf::SettingsStore::OpenFile(lf::SettingsStore::ProfilePath(app.args["profile"], &app.log()), app.log()));
  if (!lf::web::InstallWebBackends(app)) app.log().Error("app", "no WebGL 2 here; the game runs without drawing");

  RegisterScreens(app);
  lf::web::AddPageBot(app);
  const std::string screen = app.args.count("screen") ? app.args["screen"] : "Title";
  app.LoadScreenNow(screen);
  if (app.CurrentScreen().empty()) app.LoadScreenNow("Title");
  lf::web::PageReady(app);
  emscripten_set_main_loop(Frame, 0, 0);
  return 0;
}
