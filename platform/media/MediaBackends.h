// The real backends of an App: an SDL window drawn with OpenGL, SDL_mixer
// sound and FFmpeg video. main() (or a test) calls InstallMediaBackends once
// after making the App:
//
//   lf::MediaOptions mo;
//   mo.headless = args.headless;
//   if (!lf::InstallMediaBackends(app, mo)) { mo.headless = true; lf::InstallMediaBackends(app, mo); }
//
// Headless installs silence, a video backend that reads clip lengths but
// decodes no frames (the players' time runs on the game clock) and no
// renderer, so the scene state is the same and nothing is drawn.
#pragma once

#include <string>

#include "platform/DataDir.h"

namespace lf {

class App;

struct MediaOptions {
  bool headless = false;
  int windowWidth = 540, windowHeight = 960;
  std::string screenshotPath;
  std::string assetDir = AssetDir();
  bool hiddenWindow = false;  // tests and benchmarks draw without showing a window
  bool audio = true;          // false: silence even with a window
};

// Installs SDL window/GL renderer, SDL_mixer audio and the FFmpeg video backend into the app;
// headless installs null audio, a headless video backend and no renderer.
// Returns false (and logs) when the window cannot be made; the caller then falls back to headless.
bool InstallMediaBackends(App& app, const MediaOptions& opts);

}  // namespace lf
