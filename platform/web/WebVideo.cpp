// Clips through the browser's own <video>: WebM (VP9) where the browser plays
// it, else MP4 (H.264), from assets/ beside the page. Each frame the game asks
// for is drawn into a small canvas and handed over as RGBA for the clip's
// texture. Lengths and sizes come from assets/clips.txt in the package (made
// by scripts/build-web), so a clip opens at once, as on the desktop. The
// browser plays the clip at its own pace; it is moved to the game's time when
// the two drift apart.
#include <emscripten.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Backends.h"
#include "platform/Log.h"
#include "platform/web/WebBackends.h"

namespace lf::web {

namespace {

constexpr int kMaxTextureWidth = 360;  // frames are read back on the CPU: a phone-sized copy is enough

EM_JS(int, lf_web_video_open, (const char* base, int w, int h), {
  const v = document.createElement("video");
  v.muted = true;
  v.playsInline = true;
  v.preload = "auto";
  const webm = v.canPlayType("video/webm; codecs=\"vp9\"") !== "";
  v.src = "assets/" + UTF8ToString(base) + (webm ? ".webm" : ".mp4");
  const c = document.createElement("canvas");
  c.width = w; c.height = h;
  v.lfCanvas = c;
  v.lfLast = -1;
  Module.lfVideos = Module.lfVideos || {};
  Module.lfVideoNext = (Module.lfVideoNext || 0) + 1;
  Module.lfVideos[Module.lfVideoNext] = v;
  return Module.lfVideoNext;
});

EM_JS(int, lf_web_video_frame, (int id, double t, uint8_t* out), {
  const v = Module.lfVideos && Module.lfVideos[id];
  if (!v) return 0;
  if (v.paused && !v.ended) v.play().catch(function () {});
  if (v.readyState < 2) return 0;
  if (!v.seeking && Math.abs(v.currentTime - t) > 0.3) v.currentTime = t;
  if (v.currentTime === v.lfLast) return 0;
  v.lfLast = v.currentTime;
  const c = v.lfCanvas;
  const g = c.getContext("2d", {willReadFrequently: true});
  g.drawImage(v, 0, 0, c.width, c.height);
  HEAPU8.set(g.getImageData(0, 0, c.width, c.height).data, out);
  Module.lfVideoFrames = (Module.lfVideoFrames || 0) + 1;
  return 1;
});

EM_JS(void, lf_web_video_seek, (int id, double t), {
  const v = Module.lfVideos && Module.lfVideos[id];
  if (v) v.currentTime = t;
});

EM_JS(void, lf_web_video_close, (int id), {
  const v = Module.lfVideos && Module.lfVideos[id];
  if (!v) return;
  v.pause();
  v.removeAttribute("src");
  v.load();
  delete Module.lfVideos[id];
});

struct ClipInfo {
  double length = 0;
  int width = 0, height = 0;
};

class WebVideoStream final : public VideoStream {
 public:
  WebVideoStream(const std::string& base, const ClipInfo& info) : info_(info) {
    w_ = std::min(info.width, kMaxTextureWidth);
    h_ = std::max(1, info.height * w_ / std::max(1, info.width));
    id_ = lf_web_video_open(base.c_str(), w_, h_);
  }
  ~WebVideoStream() override { lf_web_video_close(id_); }
  double Length() const override { return info_.length; }
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  bool FrameAt(double t, std::vector<uint8_t>& rgba) override {
    rgba.resize(static_cast<size_t>(w_) * h_ * 4);
    return lf_web_video_frame(id_, t, rgba.data()) != 0;
  }
  void Seek(double t) override { lf_web_video_seek(id_, t); }

 private:
  ClipInfo info_;
  int id_ = 0, w_ = 1, h_ = 1;
};

class WebVideo final : public VideoBackend {
 public:
  WebVideo(Log& log, const std::string& assetDir) : log_(log) {
    // "NAME.mp4 SECONDS WIDTH HEIGHT" a line.
    std::ifstream f(assetDir + "/clips.txt");
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string name;
      ClipInfo c;
      if (in >> name >> c.length >> c.width >> c.height && c.length > 0 && c.width > 0 && c.height > 0) clips_[name] = c;
    }
    if (clips_.empty()) log_.Warn("video", "no clips listed in the package; clips are skipped");
  }

  std::unique_ptr<VideoStream> Open(const std::string& path, std::string& error) override {
    const std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    auto it = clips_.find(name);
    if (it == clips_.end()) {
      error = "no clip " + path + " in this build";
      return nullptr;
    }
    const std::string base = name.substr(0, name.rfind('.'));
    log_.Infof("video", "opened {}: {:.2f} s, drawn by the browser", name, it->second.length);
    return std::make_unique<WebVideoStream>(base, it->second);
  }

 private:
  Log& log_;
  std::map<std::string, ClipInfo> clips_;
};

}  // namespace

std::unique_ptr<VideoBackend> MakeWebVideo(Log& log, const std::string& assetDir) {
  return std::make_unique<WebVideo>(log, assetDir);
}

}  // namespace lf::web
