// The page's own bot: with ?bot=1 the page plays by itself (end-to-end tests
// and demos); with ?pointer=page its finger is handed to the page
// (Module.lfPointer) for a test to press for real. It lives in the app layer
// because the bot does; the page's backends know nothing of it.
//
//   lf::web::AddPageBot(app);   // after RegisterScreens, before the first screen
#pragma once

namespace lf {
class App;
}

namespace lf::web {

void AddPageBot(App& app);
void StartPageBot(App& app, int matches, bool pagePointer);

}  // namespace lf::web
