#include "platform/media/MediaBackends.h"

#include "platform/App.h"

namespace lf {

bool InstallMediaBackends(App& app, const MediaOptions& opts) {
  app.SetAudio(std::make_unique<NullAudio>());
  if (!opts.headless) {
    app.log().Warn("media", "window backend not built yet; running without a window");
    return false;
  }
  return true;
}

}  // namespace lf
