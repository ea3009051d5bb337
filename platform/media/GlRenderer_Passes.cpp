// The GL side of GlRenderer that knows no window: GPU objects, render targets,
// the frame's passes (world and canvases; the glow is in GlRenderer_Bloom.cpp,
// where frames differ in GlRenderer_Diff.cpp) and read-backs. The window's own
// file (GlRenderer.cpp here, platform/web/ in the browser) makes the context,
// loads sprites and presents.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/media/GlRendererImpl.h"

namespace lf {

namespace {
// Past this share of the viewport a frame is drawn whole: fewer passes.
constexpr double kWholeShare = 0.6;
// The world's still bottom layers become a base worth copying when they cover
// this many screens: a copy costs about as much as one plain full-screen quad.
constexpr double kBaseScreens = 0.5;

const ItemSpan* ItemWithKey(const FrameRecord& r, const void* key) {
  for (const ItemSpan& s : r.items)
    if (s.key == key) return &s;
  return nullptr;
}
}  // namespace

PixelRect InnerPixels(const SpriteVertex* v, float sx, float sy) {
  if (v[0].y != v[1].y || v[2].y != v[3].y || v[0].x != v[2].x || v[1].x != v[3].x) return {};
  const float x0 = std::min(v[0].x, v[1].x) * sx, x1 = std::max(v[0].x, v[1].x) * sx;
  const float y0 = std::min(v[0].y, v[2].y) * sy, y1 = std::max(v[0].y, v[2].y) * sy;
  if (!(x0 > -1e6f && x1 < 1e6f && y0 > -1e6f && y1 < 1e6f)) return {};
  return PixelRect{static_cast<int>(std::ceil(x0)) + 1, static_cast<int>(std::ceil(y0)) + 1,
                   static_cast<int>(std::floor(x1)) - 1, static_cast<int>(std::floor(y1)) - 1};
}

bool GlRenderer::Impl::InitGpu() {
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
  return true;
}

void GlRenderer::Impl::Resize(int w, int h) {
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
  baseValid = hdrValid = shownValid = ldrValid = false;
  for (RenderTarget* q : {&gpu->quarterA, &gpu->quarterB, &gpu->quarterC})
    ok = q->Make(std::max(1, vpW / 4), std::max(1, vpH / 4), false) && ok;
  if (!ok) log.Error("render", "a render target is incomplete; the frame may be blank");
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
  for (GLuint t : gpu->text.fresh) gpu->Changed(t);
  gpu->text.fresh.clear();
  rec.uiTextures = gpu->changes;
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
  // What the target about to be drawn holds already.
  const FrameRecord* holds = nullptr;
  if (toWindow) {
    if (windowAge == 1 && shownValid && !redraw) holds = &shown;
  } else if (ldrValid) {
    holds = &ldrHolds;
  }
  DrawRecorded(toWindow, worldCached, holds);
  if (post && !worldCached) {
    hdrHolds.CopyFrom(rec);
    hdrValid = true;
  }
  if (!toWindow) {
    ldrHolds.CopyFrom(rec);
    ldrValid = true;
  }
  if (!readBack) {
    shown.CopyFrom(rec);
    shownValid = true;
    redraw = false;
    ++stats.framesDrawn;
    ++drawnInSecond;
    if (worldCached) ++stats.worldKept;
    worldRedrawnSum += stats.worldRedrawn;
    redrawnSum += stats.redrawn;
  }
  return true;
}

void GlRenderer::Impl::DrawRecorded(bool toWindow, bool worldCached, const FrameRecord* holds) {
  gpu->batch.ResetStats();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied alpha throughout
  const PixelRect vp = ViewportRect();
  const double vpArea = static_cast<double>(vp.Area());
  finalDirty.Clear();
  if (rec.post)
    FindPostDirty(worldCached, holds);
  else
    FindPlainDirty(holds);
  const bool whole = finalDirty.Size() == 1 && finalDirty[0].Area() == vp.Area();
  drewWhole = whole;
  stats.redrawn = static_cast<float>(static_cast<double>(finalDirty.Area()) / vpArea);

  DrawDirty(toWindow, whole);

  stats.drawCalls = gpu->batch.drawCalls;
  stats.quads = gpu->batch.quads;
  stats.textRenders = gpu->text.renders;
  stats.postProcessed = rec.post;
}

void GlRenderer::Impl::FindPostDirty(bool worldCached, const FrameRecord* holds) {
  const PixelRect vp = ViewportRect();
  const double vpArea = static_cast<double>(vp.Area());
  // The world layer and its glow, again where the world changed since hdr was drawn.
  worldDirty.Clear();
  glowDirty.Clear();
  if (!worldCached) {
    if (hdrValid && hdrHolds.SameSettingsAs(rec) && hdrHolds.worldTextures == rec.worldTextures)
      DiffWorld(hdrHolds, rec, worldDirty);
    else
      worldDirty.Add(vp, vp);
    if (worldDirty.Area() > kWholeShare * vpArea) {
      worldDirty.Clear();
      worldDirty.Add(vp, vp);
    }
    if (!worldDirty.Empty()) {
      if (DrawWorldLayers(worldDirty) > 0) ++stats.worldOnBase;
      Bloom(worldDirty, glowDirty);
    }
  }
  // The frame on screen, again where its world or its canvases changed.
  // The target holds holds' world tone mapped; hdr held hdrHolds' (still
  // the last one here) and glowDirty says where that changed.
  const bool over = holds && holds->SameSettingsAs(rec) && holds->worldTextures == rec.worldTextures &&
                    ChangesKnownSince(*holds) && hdrValid && holds->world.SameAs(hdrHolds.world);
  if (over) {
    finalDirty.AddAll(glowDirty, vp);
    DiffUi(*holds, rec, finalDirty);
  }
  if (!over || finalDirty.Area() > kWholeShare * vpArea) {
    finalDirty.Clear();
    finalDirty.Add(vp, vp);
  }
  stats.worldRedrawn = static_cast<float>(static_cast<double>(worldDirty.Area()) / vpArea);
}

void GlRenderer::Impl::FindPlainDirty(const FrameRecord* holds) {
  const PixelRect vp = ViewportRect();
  const double vpArea = static_cast<double>(vp.Area());
  // The world straight into the frame: again where it or the canvases changed.
  const bool over = holds && holds->SameSettingsAs(rec) && holds->worldTextures == rec.worldTextures &&
                    ChangesKnownSince(*holds);
  if (over) {
    DiffWorld(*holds, rec, finalDirty);
    DiffUi(*holds, rec, finalDirty);
  }
  if (!over || finalDirty.Area() > kWholeShare * vpArea) {
    finalDirty.Clear();
    finalDirty.Add(vp, vp);
  }
  stats.worldRedrawn = static_cast<float>(static_cast<double>(finalDirty.Area()) / vpArea);
}

void GlRenderer::Impl::DrawDirty(bool toWindow, bool whole) {
  BindFinal(toWindow);
  // Tone mapping writes every pixel of the design area: only letterbox bars
  // (or a world drawn straight in) need the final target cleared first.
  const bool bars = vpX > 0 || vpY > 0 || vpW < (toWindow ? outW : gpu->ldr.w) || vpH < (toWindow ? outH : gpu->ldr.h);
  if (whole && (!rec.post || bars)) glClear(GL_COLOR_BUFFER_BIT);
  // Rectangle by rectangle, each drawn whole before the next: where two
  // overlap the second draws over the first again from its world up, so the
  // canvases blend once.
  if (!whole) glEnable(GL_SCISSOR_TEST);
  for (int i = 0; i < finalDirty.Size(); ++i) {
    const PixelRect& r = finalDirty[i];
    glScissor(vpX + r.x0, vpY + r.y0, r.x1 - r.x0, r.y1 - r.y0);
    const QuadList::Box clip = DesignBox(r);
    if (rec.post) {
      Composite(toWindow);
    } else {
      // World and canvases share the batch's buffer here: each is uploaded again.
      glViewport(vpX, vpY, vpW, vpH);
      const size_t start = CoverStart(r, 0);
      if (!whole && start == 0) glClear(GL_COLOR_BUFFER_BIT);
      gpu->batch.Draw(rec.world, start, SIZE_MAX, true, whole ? nullptr : &clip);
    }
    BindFinal(toWindow);
    glViewport(vpX, vpY, vpW, vpH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gpu->batch.Draw(rec.ui, 0, SIZE_MAX, i == 0 || !rec.post, whole ? nullptr : &clip);
  }
  glDisable(GL_SCISSOR_TEST);
}

size_t GlRenderer::Impl::CoverStart(const PixelRect& r, size_t from) const {
  // What is under the last opaque quad that covers the whole rectangle does not show.
  const float sx = vpW / App::kDesignWidth, sy = vpH / App::kDesignHeight;
  for (size_t k = rec.items.size(); k-- > 0;) {
    const ItemSpan& s = rec.items[k];
    if (s.firstQuad < from) break;
    if (!s.opaque || s.quadCount != 1) continue;
    const PixelRect o = InnerPixels(&rec.world.verts[s.firstQuad * 4], sx, sy);
    if (o.x0 <= r.x0 && o.y0 <= r.y0 && o.x1 >= r.x1 && o.y1 >= r.y1) return s.firstQuad;
  }
  return from;
}

void GlRenderer::Impl::FindKeptBase(size_t& from, size_t& to) const {
  // Where the base's quads start in this frame, if they are all here.
  if (baseValid && baseW == vpW && baseH == vpH && baseTextures == rec.worldTextures) {
    const ItemSpan* cover = baseCover ? ItemWithKey(rec, baseCover) : nullptr;
    if (!baseCover || cover) {
      from = cover ? cover->firstQuad : 0;
      if (rec.world.CommonRun(from, base, baseStart) >= baseQuads - baseStart) to = from + (baseQuads - baseStart);
    }
  }
}

void GlRenderer::Impl::MakeBase(size_t& from, size_t& to) {
  const float sx = vpW / App::kDesignWidth, sy = vpH / App::kDesignHeight;
  if (hdrValid && hdrHolds.post && hdrHolds.worldTextures == rec.worldTextures) {
    // The quads that stayed put since the last world drawn, from the bottom
    // if they cover enough, else from the largest opaque quad if they cover
    // that twice over.
    size_t n = rec.world.CommonPrefix(hdrHolds.world);
    const void* coverKey = nullptr;
    if (!(n > 0 && rec.world.Area(n) >= kBaseScreens * App::kDesignWidth * App::kDesignHeight)) {
      n = 0;
      int64_t best = 0;
      for (const ItemSpan& s : rec.items) {
        if (!s.opaque || s.quadCount != 1) continue;
        const int64_t area = InnerPixels(&rec.world.verts[s.firstQuad * 4], sx, sy).Area();
        if (area > best) { best = area; coverKey = s.key; from = s.firstQuad; }
      }
      const ItemSpan* was = coverKey ? ItemWithKey(hdrHolds, coverKey) : nullptr;
      if (was) {
        n = from + rec.world.CommonRun(from, hdrHolds.world, was->firstQuad);
        if (rec.world.Area(n) - rec.world.Area(from) < 2 * rec.world.Area(from + 1) - 2 * rec.world.Area(from)) n = 0;
      }
    }
    if (n > from) {
      gpu->hdrBase.Bind();
      glClear(GL_COLOR_BUFFER_BIT);
      gpu->batch.Draw(rec.world, from, n);
      base.CopyFrom(rec.world);
      baseStart = from;
      baseQuads = n;
      baseCover = coverKey;
      baseValid = true;
      baseTextures = rec.worldTextures;
      baseW = vpW;
      baseH = vpH;
      to = n;
    }
  }
}

size_t GlRenderer::Impl::DrawWorldLayers(const RectSet& dirty) {
  const float sx = vpW / App::kDesignWidth, sy = vpH / App::kDesignHeight;
  size_t from = 0, to = 0;
  FindKeptBase(from, to);
  if (to == 0) {
    baseValid = false;
    from = 0;
    MakeBase(from, to);
  }
  const PixelRect coverInner =
      to > 0 && from > 0 ? InnerPixels(&rec.world.verts[from * 4], sx, sy) : PixelRect{};
  size_t copied = 0;
  // Rectangle by rectangle, each started afresh: where two overlap the
  // second draws the overlap again from the start, so nothing blends twice.
  for (int i = 0; i < dirty.Size(); ++i) {
    const PixelRect& r = dirty[i];
    // The base stands for everything under it here when it starts at the
    // bottom or its first quad covers the rectangle.
    const bool onBase = to > 0 && (from == 0 || (coverInner.x0 <= r.x0 && coverInner.y0 <= r.y0 &&
                                                  coverInner.x1 >= r.x1 && coverInner.y1 >= r.y1));
    size_t start = CoverStart(r, onBase ? from : 0);
    if (onBase && start == from) {
      glDisable(GL_SCISSOR_TEST);  // a blit is cut by the scissor too
      glBindFramebuffer(GL_READ_FRAMEBUFFER, gpu->hdrBase.fbo.get());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu->hdr.fbo.get());
      glBlitFramebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      start = to;
      ++copied;
    }
    gpu->hdr.Bind();
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    if (start == 0) glClear(GL_COLOR_BUFFER_BIT);
    const QuadList::Box clip = DesignBox(r);
    gpu->batch.Draw(rec.world, start, SIZE_MAX, i == 0, &clip);
  }
  glDisable(GL_SCISSOR_TEST);
  return copied;
}

// --- textures, pixels --------------------------------------------------------------

void GlRenderer::UploadTexture(const std::string& key, int w, int h, const uint8_t* rgba) {
  if (key.empty() || w <= 0 || h <= 0 || !rgba || !impl_->MakeCurrent()) return;
  Texture& t = impl_->gpu->uploaded[key];
  UpdateTexture(t, w, h, rgba);
  if (t.id) impl_->gpu->Changed(t.id.get());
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
