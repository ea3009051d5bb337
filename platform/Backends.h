// Backend interfaces the App drives. The core knows nothing of SDL, GL, FFmpeg:
// platform/media/ implements these for a real window; the null ones here keep
// --headless and tests running with the same scene state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lf {

class App;

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual void Render(App& app) = 0;
  virtual bool SaveScreenshot(const std::string& /*pngPath*/) { return false; }
  // Window events, pointer and keys are turned into App input here.
  virtual void PumpEvents(App& /*app*/) {}
  // RGBA frame for an Image's textureKey (video frames).
  virtual void UploadTexture(const std::string& /*key*/, int /*w*/, int /*h*/, const uint8_t* /*rgba*/) {}
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void PlayOneShot(const std::string& clip, float volume) = 0;
  virtual void PlayMusic(const std::string& clip, float volume, bool loop) = 0;
  virtual void StopMusic() = 0;
  virtual void SetMusicVolume(float volume) = 0;
};

class NullAudio final : public AudioBackend {
 public:
  void PlayOneShot(const std::string&, float) override {}
  void PlayMusic(const std::string&, float, bool) override {}
  void StopMusic() override {}
  void SetMusicVolume(float) override {}
};

// A decoder of one clip. Time in seconds.
class VideoStream {
 public:
  virtual ~VideoStream() = default;
  virtual double Length() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Decodes up to time t; returns true and the RGBA frame when a new one is due.
  virtual bool FrameAt(double t, std::vector<uint8_t>& rgba) = 0;
  virtual void Seek(double t) = 0;
};

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;
  // nullptr and an error text when the clip cannot be opened.
  virtual std::unique_ptr<VideoStream> Open(const std::string& path, std::string& error) = 0;
  // Headless players only advance time; they still need the length.
  virtual bool DecodesFrames() const { return true; }
};

// Rewarded video adverts.
enum class AdResult { Finished, Skipped, Failed };
class AdService {
 public:
  virtual ~AdService() = default;
  virtual void Initialize(const std::string& gameId, bool testMode) = 0;
  virtual bool IsReady(const std::string& placement) const = 0;
  virtual void Show(const std::string& placement, std::function<void(AdResult)> done) = 0;
  virtual bool Showing() const { return false; }
};

class NullAds final : public AdService {
 public:
  void Initialize(const std::string&, bool) override {}
  bool IsReady(const std::string&) const override { return false; }
  void Show(const std::string&, std::function<void(AdResult)> done) override { if (done) done(AdResult::Failed); }
};

// Opens http/https addresses in the system browser (argument vector, no shell).
// The one local page it opens is the bundled privacy policy.
class Browser {
 public:
  explicit Browser(class Log& log);
  static std::string BundledPrivacyPage();
  virtual ~Browser() = default;
  // false (and a log line) for any other scheme or a failure to start.
  bool OpenUrl(const std::string& url);
  // Where the game is a web page: the page's address with #room=PASSWORD, which
  // brings a friend into the same hidden room (a fragment is never sent to any
  // server). Empty elsewhere.
  virtual std::string InviteLink(const std::string& /*password*/) const { return {}; }
  // Puts text on the clipboard; false where there is none to reach.
  virtual bool CopyToClipboard(const std::string& /*text*/) { return false; }
  // The room password the page was opened with (#room=...), handed out once.
  virtual std::string TakeInvite() { return {}; }
  std::vector<std::string> opened;  // what was handed to the opener, for tests
  bool launch = true;               // false in tests and headless runs

 protected:
  virtual bool Launch(const std::string& url);
  class Log& log_;
  std::vector<int> children_;
};

}  // namespace lf
