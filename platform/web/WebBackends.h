// The browser's backends behind the platform interfaces: WebGL 2 renderer
// (WebGlRenderer.cpp), Web Audio (WebAudio.cpp), <video> clips
// (WebVideo.cpp), new-tab browser, the room service over the page's
// WebSocket (WebRoomService.cpp) and the settings folder kept in IndexedDB.
#pragma once

#include <memory>
#include <string>

namespace lf {
class App;
class AudioBackend;
class VideoBackend;
class Log;
}

namespace lf::web {

// The IndexedDB-backed folder the page mounts before the game starts.
inline constexpr const char* kPersistDir = "/persist";

// Arguments from the page address: ?profile=NAME, ?screen=NAME, ?no-ads, and
// for tests ?bot, ?matches=N, ?pointer=page, ?debug-start; the room password
// from #room=... is read by the Title screen. The room server is always the
// one the page came from.
void ReadPageArguments(App& app);
// Renderer, audio, video, browser and room service; false without WebGL 2.
bool InstallWebBackends(App& app);
// Once a frame: settings written since the last frame go to IndexedDB; the
// page learns the frame's count, screen and step time (ms).
void AfterFrame(App& app, double stepMs);
// The first screen is loaded: tells the page (tests wait for it).
void PageReady(App& app);
// The page's copy once PageReady has run (nullptr before).
App* PageApp();
// A press for the page to make for real (Module.lfPointer: kind 0 down, 1 move,
// 2 up; CSS pixels), and how many it has still to make.
void PushPagePointer(int kind, float x, float y);
int PagePointerPending();
std::unique_ptr<AudioBackend> MakeWebAudio(Log& log, const std::string& assetDir);
std::unique_ptr<VideoBackend> MakeWebVideo(Log& log, const std::string& assetDir);

// Design pixels (y up) to the page's CSS pixels; false before the canvas is up.
bool DesignToPage(float dx, float dy, float& x, float& y);

}  // namespace lf::web
