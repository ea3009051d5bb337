#include "platform/media/GlRenderer.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/AssetNames.h"
#include "platform/media/GlRendererImpl.h"
#include "platform/media/MediaBackends.h"
#include "platform/media/SurfacePixels.h"

namespace lf {

// --- lifetime ------------------------------------------------------------------

GlRenderer::Impl::~Impl() {
  if (steps > 0) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStep).count();
    const double drawn = static_cast<double>(std::max<uint64_t>(stats.framesDrawn, 1));
    log.Infof("render", "drew {:.1f} frames a second ({} of {} frames, at most {} in one second; {} kept the world layer, {} copied its base; "
              "a drawn frame drew {:.0f} % of the world and {:.0f} % of the screen again)",
              secs > 0 ? static_cast<double>(stats.framesDrawn) / secs : 0.0, stats.framesDrawn, steps,
              std::max(peakPerSecond, drawnInSecond), stats.worldKept, stats.worldOnBase,
              100.0 * worldRedrawnSum / drawn, 100.0 * redrawnSum / drawn);
  }
  if (context && window) SDL_GL_MakeCurrent(window, context);
  gpu.reset();  // GL objects go while their context is current
  if (textInput) SDL_StopTextInput();
  if (context) SDL_GL_DeleteContext(context);
  if (window) SDL_DestroyWindow(window);
  if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GlRenderer::Impl::Init(const MediaOptions& opts) {
  assetDir = opts.assetDir;
  hidden = opts.hiddenWindow;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log.Errorf("render", "no video: {}", SDL_GetError());
    return false;
  }
  videoStarted = true;
  // Touches arrive as touches; mouse events made from them are ignored below.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  const int w = std::max(90, opts.windowWidth), h = std::max(160, opts.windowHeight);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= opts.hiddenWindow ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  window = SDL_CreateWindow("Linefront", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
  if (!window) {
    log.Errorf("render", "cannot open a window: {}", SDL_GetError());
    return false;
  }
  windowId = SDL_GetWindowID(window);
  // The same icon the desktop menu shows; a missing file leaves the window manager's default.
  if (SDL_Surface* icon = IMG_Load((assetDir + "/" + std::string(assets::kAppIcon) + ".png").c_str())) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  } else {
    log.Warnf("render", "no window icon in {}: {}", assetDir, IMG_GetError());
  }
  context = SDL_GL_CreateContext(window);
  if (!context) {
    log.Errorf("render", "cannot make an OpenGL 3.3 core context: {}", SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(window, context);
  if (epoxy_gl_version() < 33) {
    log.Errorf("render", "OpenGL 3.3 needed, the driver offers {}.{}", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    return false;
  }
  // Fixed-clock runs (tests, screenshots) go as fast as they can; play waits for the display.
  SDL_GL_SetSwapInterval(app.Options().fixedClock ? 0 : 1);
  // SDL starts with text input on; it is switched on only while a field has focus.
  SDL_StopTextInput();
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) log.Warnf("render", "PNG loading unavailable: {}", IMG_GetError());

  if (!InitGpu()) return false;
  EnsureTargets();
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string name = renderer ? renderer : "?";
  const bool software = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
                        name.find("Software Rasterizer") != std::string::npos;
  if (!hidden) present.Init(window, software);
  log.Infof("render", "window {}x{}, OpenGL {} on {}{}", outW, outH, reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            name, present.Copies() ? " (frames shown by copying the parts drawn again)" : "");
  return true;
}


bool GlRenderer::Impl::MakeCurrent() {
  if (!window || !context || !gpu) return false;
  // Several windows may live in one process; each frame uses its own context.
  if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
  return true;
}

void GlRenderer::Impl::EnsureTargets() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  Resize(w, h);
}

Texture GlRenderer::Impl::LoadSprite(const std::string& path) {
  const RgbaPixels p = TakeRgbaPixels(IMG_Load(path.c_str()));
  return p.ok ? MakeTexture(p.w, p.h, p.px.data(), true, true) : Texture{};
}

// --- frame ---------------------------------------------------------------------

void GlRenderer::Render(App& app) {
  if (!impl_->MakeCurrent()) return;
  // A shown window is drawn straight into (software GL is much slower through
  // an extra target and copy); a hidden one keeps its frame offscreen.
  impl_->windowAge = impl_->hidden ? 0 : impl_->present.Age();
  const bool drawn = impl_->RenderFrame(!impl_->hidden, false);
  if (drawn && !impl_->hidden) impl_->Show();
  if (!app.Options().fixedClock) impl_->LimitFrameRate();
}

void GlRenderer::Impl::Show() {
  int rects[4 * RectSet::kMax];
  int n = 0;
  if (drewWhole) {
    rects[0] = rects[1] = 0;
    rects[2] = outW;
    rects[3] = outH;
    n = 1;
  } else {
    for (; n < finalDirty.Size(); ++n) {
      const PixelRect& r = finalDirty[n];
      rects[4 * n] = vpX + r.x0;
      rects[4 * n + 1] = vpY + r.y0;
      rects[4 * n + 2] = vpX + r.x1;
      rects[4 * n + 3] = vpY + r.y1;
    }
  }
  present.Show(window, rects, n);
}

void GlRenderer::Impl::LimitFrameRate() {
  // Real-time play waits for the display in the swap; where nothing waits
  // (a virtual X server, vsync refused, a frame not drawn) the loop sleeps to
  // the next step instead of spinning.
  const auto now = std::chrono::steady_clock::now();
  const auto due = lastPresent + std::chrono::microseconds(16667);
  if (lastPresent.time_since_epoch().count() != 0 && now < due) {
    SDL_Delay(static_cast<Uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()));
    lastPresent = due;
  } else {
    lastPresent = now;
  }
}

// --- screenshots -----------------------------------------------------------------

bool GlRenderer::SaveScreenshot(const std::string& pngPath) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  if (!ReadPixels(px, w, h)) {
    impl_->log.Error("render", "cannot read the frame back for a screenshot");
    return false;
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  const bool ok = IMG_SavePNG(s, pngPath.c_str()) == 0;
  SDL_FreeSurface(s);
  if (!ok) impl_->log.Errorf("render", "cannot write screenshot {}: {}", pngPath, IMG_GetError());
  else impl_->log.Infof("render", "screenshot written to {}", pngPath);
  return ok;
}

}  // namespace lf
