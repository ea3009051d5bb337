/*
 * Gives an App its renderer, sound and video, either the silent set without a window or the real
 * one. The window is tried before anything is set, so after a false return no setter has run here
 * and a headless call can follow.
 */
#include "platform/media/MediaBackends.h"

#include "platform/App.h"
#include "platform/media/FfmpegVideo.h"
#include "platform/media/GlRenderer.h"
#include "platform/media/MixerAudio.h"

namespace lf {

bool InstallMediaBackends(App& app, const MediaOptions& opts) {
  if (opts.headless) {
    app.SetRenderer(nullptr);
    app.SetAudio(std::make_unique<NullAudio>());
    app.SetVideo(std::make_unique<FfmpegVideo>(app.log(), opts.assetDir, false));
    app.log().Info("audio", "headless: sound is off");
    return true;
  }
  auto renderer = GlRenderer::Create(app, opts);
  if (!renderer) {
    app.log().Error("media", "no window could be made");
    return false;
  }
  app.SetRenderer(std::move(renderer));
  std::unique_ptr<AudioBackend> audio;
  if (opts.audio) audio = MixerAudio::Open(app.log(), opts.assetDir);  // logs once when there is no device
  else app.log().Info("audio", "sound is off");
  // Open returns null without a device, so a window still gets a NullAudio.
  app.SetAudio(audio ? std::move(audio) : std::make_unique<NullAudio>());
  app.SetVideo(std::make_unique<FfmpegVideo>(app.log(), opts.assetDir, true));
  return true;
}

}  // namespace lf
