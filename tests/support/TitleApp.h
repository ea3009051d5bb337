// TitleApp: one headless copy of the game with the Title screen loaded, an
// in-memory settings store, a video backend that only knows clip lengths, and
// (unless asked for the real one) a stand-in "Main" screen that only records
// that it was loaded.
//
//   TitleApp t({.clipLength = 2});
//   t.app.store().SetInt("TutorialPlayKey", 1);   // before Load()
//   t.Load();
//   t.Click(t.mgr()->_startButton);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/App.h"
#include "platform/Backends.h"

namespace Title { class TitleSceneManager; }
namespace lf { class Button; class SettingsStore; }

struct TitleAppOptions {
  float clipLength = 2.0f;   // seconds; 0: every clip fails to open
  bool realMain = false;     // load the real Main screen on StartGame
  uint64_t seed = 7;
  std::map<std::string, std::string> args;
};

// Clip lengths by name; every path opens with the default length unless listed.
class FakeVideo final : public lf::VideoBackend {
 public:
  explicit FakeVideo(float length) : length_(length) {}
  std::unique_ptr<lf::VideoStream> Open(const std::string& path, std::string& error) override;
  bool DecodesFrames() const override { return false; }
  int opened = 0;
  int failed = 0;

 private:
  float length_;
};

class TitleApp {
 public:
  explicit TitleApp(TitleAppOptions o = {});
  ~TitleApp();

  lf::App app;
  FakeVideo* video = nullptr;
  int mainLoads = 0;  // loads of the stand-in Main screen

  void Load();  // loads "Title" now
  Title::TitleSceneManager* mgr() const;
  void Step(int frames = 1) { app.StepFrames(frames); }
  bool StepUntil(const std::function<bool()>& pred, int maxFrames) { return app.StepUntil(pred, maxFrames); }
  // Taps a button through the pointer path (press and release at its centre).
  void Tap(lf::Button* b);
  // The opening fade and the logo are over.
  void Settle() { Step(90); }

 private:
  TitleAppOptions opts_;
};

// A settings store in memory that records what was written, and whether inside a Batch.
struct StoreWrite {
  std::string key;
  std::string value;
  int batch;  // 0 outside a Batch, else the number of the batch
};
std::unique_ptr<lf::SettingsStore> MakeRecordingStore(lf::Log& log, std::vector<StoreWrite>* writes);
