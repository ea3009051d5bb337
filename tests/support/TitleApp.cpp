/*
 * Runs the app headless with a seeded, fixed clock, keeps its settings in memory and gives it
 * video clips that have a length but no pictures. The TitleApp constructor installs these services
 * and registers the screens, but loads nothing. That leaves a gap before Load() in which a test
 * can write settings or replace a service. After that, frames advance only when the test steps
 * them, and Tap() sends a button press through the input path and then steps one frame.
 */
#include "tests/support/TitleApp.h"

#include <vector>

#include "app/ComputerPlayer.h"
#include "main_screen/MainLayout.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "title/TitleLayout.h"
#include "title/TitleSceneManager.h"

namespace {

class FakeStream final : public lf::VideoStream {
 public:
  explicit FakeStream(double len) : len_(len) {}
  double Length() const override { return len_; }
  int Width() const override { return 540; }
  int Height() const override { return 960; }
  bool FrameAt(double, std::vector<uint8_t>&) override { return false; }
  void Seek(double) override {}

 private:
  double len_;
};

lf::AppOptions Options(const TitleAppOptions& o) {
  lf::AppOptions a;
  a.name = "title";
  a.headless = true;
  a.seed = o.seed;
  a.fixedClock = true;
  a.logToStderr = false;
  return a;
}

// Forwards every call to the wrapped store and notes each Set call first, in call order. Values
// are kept as text, so a float 0.5 is noted as "0.500000". Reads and DeleteKey leave no note.
class RecordingStore final : public lf::SettingsStore {
 public:
  RecordingStore(std::unique_ptr<lf::SettingsStore> inner, std::vector<StoreWrite>* w) : in_(std::move(inner)), w_(w) {}
  int GetInt(const std::string& k, int d) override { return in_->GetInt(k, d); }
  float GetFloat(const std::string& k, float d) override { return in_->GetFloat(k, d); }
  std::string GetString(const std::string& k, const std::string& d) override { return in_->GetString(k, d); }
  void SetInt(const std::string& k, int v) override { Note(k, std::to_string(v)); in_->SetInt(k, v); }
  void SetFloat(const std::string& k, float v) override { Note(k, std::to_string(v)); in_->SetFloat(k, v); }
  void SetString(const std::string& k, const std::string& v) override { Note(k, v); in_->SetString(k, v); }
  bool HasKey(const std::string& k) override { return in_->HasKey(k); }
  void DeleteKey(const std::string& k) override { in_->DeleteKey(k); }
  void Batch(const std::function<void()>& fn) override {
    // Saving the outer number lets batches nest: writes in batch 1 are noted as 1, those in a
    // batch opened inside it as 2, and later ones in the outer batch as 1 again.
    const int outer = current_;
    current_ = ++batches_;
    in_->Batch(fn);
    current_ = outer;
  }

 private:
  // A null list turns the recording off while the forwarding goes on.
  void Note(const std::string& k, std::string v) { if (w_) w_->push_back({k, std::move(v), current_}); }
  std::unique_ptr<lf::SettingsStore> in_;
  std::vector<StoreWrite>* w_;
  int batches_ = 0;
  int current_ = 0;
};

}  // namespace

// The length decides the outcome, whatever the path: zero or less counts as a failure, fills in
// the error and returns null.
std::unique_ptr<lf::VideoStream> FakeVideo::Open(const std::string& path, std::string& error) {
  if (length_ <= 0) {
    ++failed;
    error = "cannot open " + path;
    return nullptr;
  }
  ++opened;
  return std::make_unique<FakeStream>(length_);
}

std::unique_ptr<lf::SettingsStore> MakeRecordingStore(lf::Log& log, std::vector<StoreWrite>* writes) {
  return std::make_unique<RecordingStore>(lf::SettingsStore::OpenMemory(log), writes);
}

// app is declared before opts_, so Options(o) reads the options before they are moved away.
TitleApp::TitleApp(TitleAppOptions o) : app(Options(o)), opts_(std::move(o)) {
  app.args = opts_.args;
  app.args["headless"] = "1";
  app.SetStore(lf::SettingsStore::OpenMemory(app.log()));
  auto v = std::make_unique<FakeVideo>(opts_.clipLength);
  // The raw pointer is taken before the move; from then on the app owns the backend, and video
  // only looks at it.
  video = v.get();
  app.SetVideo(std::move(v));
  Title::RegisterTitleScreen(app);
  InstallComputerPlayer();
  if (opts_.realMain) {
    MainLayout::Register(app);
  } else {
    app.RegisterScreen("Main", [this](lf::App& a) {
      ++mainLoads;
      a.NewNode("StandInMain");
    });
  }
}

TitleApp::~TitleApp() = default;

void TitleApp::Load() { app.LoadScreenNow("Title"); }

Title::TitleSceneManager* TitleApp::mgr() const { return app.FindOfType<Title::TitleSceneManager>(); }

void TitleApp::Tap(lf::Button* b) {
  if (!b) return;
  // The button's own rectangle, or the image child that takes its pointer.
  lf::UiRect* r = b->node().Get<lf::UiRect>();
  // A button node without its own rectangle is tapped through its "Image" child; with neither,
  // nothing is pressed and no frame runs.
  if (!r)
    if (lf::Node* img = b->node().Find("Image")) r = img->Get<lf::UiRect>();
  if (!r) return;
  const auto rc = r->CanvasRect();
  const float x = rc.x + rc.w * 0.5f, y = rc.y + rc.h * 0.5f;
  app.input().PointerDown(x, y);
  app.input().PointerUp(x, y);
  app.Step();
}
