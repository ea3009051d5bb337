#include "platform/media/GlRenderer.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/media/GlRendererImpl.h"
#include "platform/media/MediaBackends.h"

namespace lf {

namespace {
// Bright-pass cap: one tint of 171 glows like one of 8 instead of whiting out the frame.
constexpr float kBloomCap = 8.0f;
// One horizontal and one vertical pass with taps 1.5 texels apart: the glow's
// reach of two passes for half their cost under software GL.
constexpr int kBlurIterations = 1;
constexpr float kBlurStep = 1.5f;
// The world's still bottom layers become a base worth copying when they cover
// this many screens: a copy costs about as much as one plain full-screen quad.
constexpr double kBaseScreens = 0.5;
}  // namespace

// --- lifetime ------------------------------------------------------------------

std::unique_ptr<GlRenderer> GlRenderer::Create(App& app, const MediaOptions& opts) {
  auto impl = std::make_unique<Impl>(app, app.log());
  if (!impl->Init(opts)) return nullptr;
  return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlRenderer::~GlRenderer() = default;

GlRenderer::Impl::~Impl() {
  if (steps > 0) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStep).count();
    log.Infof("render", "drew {:.1f} frames a second ({} of {} frames, at most {} in one second; {} kept the world layer, {} copied its base)",
              secs > 0 ? static_cast<double>(stats.framesDrawn) / secs : 0.0, stats.framesDrawn, steps,
              std::max(peakPerSecond, drawnInSecond), stats.worldKept, stats.worldOnBase);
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

  gpu = std::make_unique<GpuState>(log);
  if (!gpu->batch.Init(log)) return false;
  gpu->bright = MakeProgram(log, "bright", shaders::kFullscreenVs, shaders::kBrightFs);
  gpu->blur = MakeProgram(log, "blur", shaders::kFullscreenVs, shaders::kBlurFs);
  gpu->composite = MakeProgram(log, "composite", shaders::kFullscreenVs, shaders::kCompositeFs);
  if (!gpu->bright || !gpu->blur || !gpu->composite) return false;
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  gpu->emptyVao = GlVertexArray(vao);
  const uint8_t white[4 * 4 * 4] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  gpu->white = MakeTexture(4, 4, white, false, false);
  gpu->text.Init();
  EnsureTargets();
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  log.Infof("render", "window {}x{}, OpenGL {} on {}", outW, outH, reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            renderer ? renderer : "?");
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
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (w == outW && h == outH && gpu->ldr.fbo) return;
  outW = w;
  outH = h;
  scale = std::min(w / App::kDesignWidth, h / App::kDesignHeight);
  vpW = std::max(1, static_cast<int>(std::lround(App::kDesignWidth * scale)));
  vpH = std::max(1, static_cast<int>(std::lround(App::kDesignHeight * scale)));
  vpX = (w - vpW) / 2;
  vpY = (h - vpH) / 2;
  bool ok = gpu->ldr.Make(w, h, false);
  ok = gpu->hdr.Make(vpW, vpH, true) && ok;
  ok = gpu->hdrBase.Make(vpW, vpH, true) && ok;
  baseValid = hdrValid = shownValid = false;
  ok = gpu->quarterA.Make(std::max(1, vpW / 4), std::max(1, vpH / 4), false) && ok;
  ok = gpu->quarterB.Make(std::max(1, vpW / 4), std::max(1, vpH / 4), false) && ok;
  if (!ok) log.Error("render", "a render target is incomplete; the frame may be blank");
}

const Texture& GlRenderer::Impl::Sprite(const std::string& name) {
  auto it = gpu->sprites.find(name);
  if (it != gpu->sprites.end()) return it->second.id ? it->second : gpu->white;
  Texture t;
  // Names come from layouts; anything that could leave the asset folder is not a sprite.
  const bool plain = !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                     name[0] != '.';
  const std::string path = assetDir + "/" + name + ".png";
  SDL_Surface* s = plain ? IMG_Load(path.c_str()) : nullptr;
  if (s) {
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (rgba) {
      std::vector<uint8_t> px(static_cast<size_t>(rgba->w) * rgba->h * 4);
      SDL_LockSurface(rgba);
      for (int y = 0; y < rgba->h; ++y)
        std::memcpy(&px[static_cast<size_t>(y) * rgba->w * 4], static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    static_cast<size_t>(rgba->w) * 4);
      SDL_UnlockSurface(rgba);
      t = MakeTexture(rgba->w, rgba->h, px.data(), true, true);
      SDL_FreeSurface(rgba);
    }
  }
  ++gpu->spriteLoads;
  if (!t.id) log.Warnf("render", "missing sprite \"{}\" ({}); drawn as a white quad", name, path);
  auto& slot = gpu->sprites[name];
  slot = std::move(t);
  return slot.id ? slot : gpu->white;
}

// --- frame ---------------------------------------------------------------------

void GlRenderer::Render(App& app) {
  if (!impl_->MakeCurrent()) return;
  // A shown window is drawn straight into (software GL is much slower through
  // an extra target and copy); a hidden one keeps its frame offscreen.
  const bool drawn = impl_->RenderFrame(!impl_->hidden, false);
  if (drawn && !impl_->hidden) SDL_GL_SwapWindow(impl_->window);
  if (!app.Options().fixedClock) impl_->LimitFrameRate();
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

void GlRenderer::Impl::BindFinal(bool toWindow) {
  if (toWindow) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, outW, outH);
  } else {
    gpu->ldr.Bind();
  }
}

void GlRenderer::Impl::Record(const PostProcessVolume* volume) {
  world.clear();
  canvases.clear();
  seq = 0;
  Collect(app.Root(), Mat4::Identity(), 1.0f, false);
  std::sort(world.begin(), world.end(), [](const WorldItem& a, const WorldItem& b) {
    return a.order != b.order ? a.order < b.order : a.seq < b.seq;
  });
  // Tree order among equal sorting orders (seq is the tree order).
  std::sort(canvases.begin(), canvases.end(), [](const CanvasItem& a, const CanvasItem& b) {
    return a.canvas->sortingOrder != b.canvas->sortingOrder ? a.canvas->sortingOrder < b.canvas->sortingOrder
                                                            : a.seq < b.seq;
  });

  // Design pixels (y up) to clip space of the letterboxed viewport.
  const float xform[4] = {2.0f / App::kDesignWidth, 2.0f / App::kDesignHeight, -1.0f, -1.0f};
  rec.post = volume != nullptr;
  rec.threshold = volume ? volume->threshold : 0;
  rec.intensity = volume ? volume->bloomIntensity : 0;
  rec.outW = outW;
  rec.outH = outH;
  gpu->batch.Begin(rec.world, xform, volume ? 65000.0f : 1.0f);
  DrawWorld();
  gpu->batch.End();
  gpu->batch.Begin(rec.ui, xform, 1.0f);
  for (const CanvasItem& c : canvases) DrawCanvas(c);
  gpu->batch.End();
  // After the recording: it may have loaded sprites or rendered labels.
  rec.worldTextures = gpu->spriteLoads;
  rec.uiTextures = gpu->spriteLoads + gpu->uploads + static_cast<uint64_t>(gpu->text.renders);
}

bool GlRenderer::Impl::RenderFrame(bool toWindow, bool readBack) {
  EnsureTargets();
  ++frame;
  if (!readBack) {
    const auto now = std::chrono::steady_clock::now();
    if (steps++ == 0) firstStep = secondStart = now;
    if (now - secondStart >= std::chrono::seconds(1)) {
      peakPerSecond = std::max(peakPerSecond, drawnInSecond);
      drawnInSecond = 0;
      secondStart = now;
    }
  }
  auto* layer = app.FindOfType<PostProcessLayer>();
  auto* volume = app.FindOfType<PostProcessVolume>();
  const bool post = layer && volume && layer->on && volume->on && layer->enabled && volume->enabled;
  Record(post ? volume : nullptr);
  if (frame % 60 == 0) gpu->text.Sweep(frame);

  if (!readBack && !redraw && shownValid && rec.SameAs(shown)) {
    ++stats.framesKept;
    return false;
  }
  const bool worldCached = post && hdrValid && rec.SameWorldAs(hdrHolds);
  DrawRecorded(toWindow, worldCached);
  if (post && !worldCached) {
    hdrHolds.CopyFrom(rec);
    hdrValid = true;
  }
  if (!readBack) {
    shown.CopyFrom(rec);
    shownValid = true;
    redraw = false;
    ++stats.framesDrawn;
    ++drawnInSecond;
    if (worldCached) ++stats.worldKept;
  }
  return true;
}

void GlRenderer::Impl::DrawRecorded(bool toWindow, bool worldCached) {
  gpu->batch.ResetStats();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  BindFinal(toWindow);
  glClearColor(0, 0, 0, 1);
  // Tone mapping writes every pixel of the design area: only letterbox bars
  // (or a world drawn straight in) need the final target cleared first.
  const bool bars = vpX > 0 || vpY > 0 || vpW < (toWindow ? outW : gpu->ldr.w) || vpH < (toWindow ? outH : gpu->ldr.h);
  if (!rec.post || bars) glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied alpha throughout
  if (rec.post) {
    if (!worldCached) {
      if (DrawWorldLayers() > 0) ++stats.worldOnBase;
      Bloom();
    }
    Composite(toWindow);
  } else {
    glViewport(vpX, vpY, vpW, vpH);
    gpu->batch.Draw(rec.world);
  }
  BindFinal(toWindow);
  glViewport(vpX, vpY, vpW, vpH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gpu->batch.Draw(rec.ui);

  stats.drawCalls = gpu->batch.drawCalls;
  stats.quads = gpu->batch.quads;
  stats.textRenders = gpu->text.renders;
  stats.postProcessed = rec.post;
}

size_t GlRenderer::Impl::DrawWorldLayers() {
  size_t from = 0;
  if (baseValid && baseW == vpW && baseH == vpH && baseTextures == rec.worldTextures &&
      rec.world.CommonPrefix(base) >= baseQuads) {
    from = baseQuads;
  } else if (hdrValid && hdrHolds.post && hdrHolds.worldTextures == rec.worldTextures) {
    // The quads that stayed put since the last world drawn, if they cover enough.
    const size_t n = rec.world.CommonPrefix(hdrHolds.world);
    if (n > 0 && rec.world.Area(n) >= kBaseScreens * App::kDesignWidth * App::kDesignHeight) {
      gpu->hdrBase.Bind();
      glClear(GL_COLOR_BUFFER_BIT);
      gpu->batch.Draw(rec.world, 0, n);
      base.CopyFrom(rec.world);  // its first n quads are the base
      baseQuads = n;
      baseValid = true;
      baseTextures = rec.worldTextures;
      baseW = vpW;
      baseH = vpH;
      from = n;
    } else {
      baseValid = false;
    }
  } else {
    baseValid = false;
  }
  if (from > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gpu->hdrBase.fbo.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu->hdr.fbo.get());
    glBlitFramebuffer(0, 0, vpW, vpH, 0, 0, vpW, vpH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gpu->hdr.Bind();
  } else {
    gpu->hdr.Bind();
    glClear(GL_COLOR_BUFFER_BIT);
  }
  gpu->batch.Draw(rec.world, from);
  return from;
}

void GlRenderer::Impl::Bloom() {
  glDisable(GL_BLEND);
  glBindVertexArray(gpu->emptyVao.get());
  glActiveTexture(GL_TEXTURE0);
  auto pass = [&](const RenderTarget& dst, const GlProgram& prog, const RenderTarget& src) {
    dst.Bind();
    glUseProgram(prog.get());
    glBindTexture(GL_TEXTURE_2D, src.color.get());
    glUniform1i(glGetUniformLocation(prog.get(), "uSrc"), 0);
    glUniform2f(glGetUniformLocation(prog.get(), "uTexel"), 1.0f / src.w, 1.0f / src.h);
  };
  // Bright pass straight to quarter size; the glow is stored scaled by 1/cap
  // in 8 bits, which software GL samples far faster than half floats.
  pass(gpu->quarterA, gpu->bright, gpu->hdr);
  glUniform1f(glGetUniformLocation(gpu->bright.get(), "uThreshold"), rec.threshold);
  glUniform1f(glGetUniformLocation(gpu->bright.get(), "uCap"), kBloomCap);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  for (int i = 0; i < kBlurIterations; ++i) {
    pass(gpu->quarterB, gpu->blur, gpu->quarterA);
    glUniform2f(glGetUniformLocation(gpu->blur.get(), "uDir"), kBlurStep * (1.0f + i) / gpu->quarterA.w, 0.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass(gpu->quarterA, gpu->blur, gpu->quarterB);
    glUniform2f(glGetUniformLocation(gpu->blur.get(), "uDir"), 0.0f, kBlurStep * (1.0f + i) / gpu->quarterB.h);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glBindVertexArray(0);
  glEnable(GL_BLEND);
}

void GlRenderer::Impl::Composite(bool toWindow) {
  glDisable(GL_BLEND);
  glBindVertexArray(gpu->emptyVao.get());
  BindFinal(toWindow);
  glViewport(vpX, vpY, vpW, vpH);
  const GLuint p = gpu->composite.get();
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gpu->hdr.color.get());
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, gpu->quarterA.color.get());
  glUniform1i(glGetUniformLocation(p, "uScene"), 0);
  glUniform1i(glGetUniformLocation(p, "uBloom"), 1);
  glUniform1f(glGetUniformLocation(p, "uIntensity"), rec.intensity * kBloomCap);
  glUniform1f(glGetUniformLocation(p, "uExposure"), 1.0f);
  glUniform2i(glGetUniformLocation(p, "uOffset"), vpX, vpY);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glEnable(GL_BLEND);
}

// --- textures, pixels --------------------------------------------------------------

void GlRenderer::UploadTexture(const std::string& key, int w, int h, const uint8_t* rgba) {
  if (key.empty() || w <= 0 || h <= 0 || !rgba || !impl_->MakeCurrent()) return;
  UpdateTexture(impl_->gpu->uploaded[key], w, h, rgba);
  ++impl_->gpu->uploads;
}

bool GlRenderer::ReadPixels(std::vector<uint8_t>& rgba, int& w, int& h) {
  if (!impl_->MakeCurrent()) return false;
  // A shown window's frame went to the screen: draw the scene as it stands again, offscreen.
  if (!impl_->hidden) impl_->RenderFrame(false, true);
  const RenderTarget& t = impl_->gpu->ldr;
  w = t.w;
  h = t.h;
  std::vector<uint8_t> up(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo.get());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  rgba.resize(up.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    std::memcpy(&rgba[static_cast<size_t>(y) * row], &up[static_cast<size_t>(h - 1 - y) * row], row);
    for (size_t x = 3; x < row; x += 4) rgba[static_cast<size_t>(y) * row + x] = 255;
  }
  return glGetError() == GL_NO_ERROR;
}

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

void GlRenderer::Finish() {
  if (impl_->MakeCurrent()) glFinish();
}

const RenderStats& GlRenderer::Stats() const { return impl_->stats; }
int GlRenderer::OutputWidth() const { return impl_->outW; }
int GlRenderer::OutputHeight() const { return impl_->outH; }
void GlRenderer::PumpEvents(App& app) { impl_->Pump(app); }
bool GlRenderer::WindowToDesign(float wx, float wy, float& dx, float& dy) const {
  return impl_->WindowToDesign(wx, wy, dx, dy);
}

}  // namespace lf
