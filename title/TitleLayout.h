// The Title screen in code: the logo and its tiles, the start and room-match
// buttons, the menu area with the name field, the room-password view, the
// volume slider, the light-mode switch, the skin collection with its gacha
// overlay and no-points popup, the tutorial movie view with its seek bar, the
// rate label and the privacy-policy button. It binds them into
// TitleSceneManager and the views, and registers the "Title" screen.
#pragma once

#include "platform/App.h"

namespace Title {

class TitleSceneManager;

// Builds the screen under the scene root and returns its root component.
TitleSceneManager* BuildTitleLayout(lf::App& app);
// app.RegisterScreen("Title", ...).
void RegisterTitleScreen(lf::App& app);

// The tutorial clip and the skin sprite list (same order on both screens).
const char* TutorialClipName();

}  // namespace Title
