// The renderer's glow: the world in hdr to a bright pass and a blur in quarter
// size, again only where the world changed, then hdr and glow tone mapped
// into the final target.
#include <algorithm>

#include "platform/media/GlRendererImpl.h"

namespace lf {

namespace {
// Bright-pass cap: one tint of 171 glows like one of 8 instead of whiting out the frame.
constexpr float kBloomCap = 8.0f;
// One horizontal and one vertical pass with taps 1.5 texels apart: the glow's
// reach of two passes for half their cost under software GL.
constexpr int kBlurIterations = 1;
constexpr float kBlurStep = 1.5f;
// The glow's targets keep one pass each between frames, which is what lets a
// frame blur again only where the bright pass changed.
static_assert(kBlurIterations == 1, "a partial glow needs a target for each blur pass");
// Quarter texels a blur pass reaches: its outermost tap falls 3.23 steps out,
// between two texels, and reads both.
constexpr int kBlurReach = static_cast<int>(3.2307692308f * kBlurStep) + 1;
}  // namespace

void GlRenderer::Impl::Bloom(const RectSet& dirty, RectSet& glow) {
  const int qw = gpu->quarterA.w, qh = gpu->quarterA.h;
  const PixelRect qBounds{0, 0, qw, qh};
  // Viewport pixels to the quarter texels whose bright pass reads them, and
  // quarter texels to the pixels whose glow they reach. A texel's bright pass
  // reads the pixels within 2 of its centre (two bilinear taps a pixel out);
  // a pixel's glow reads the texels within 1 of where it samples.
  const double rx = static_cast<double>(vpW) / qw, ry = static_cast<double>(vpH) / qh;
  auto toQuarter = [&](const PixelRect& r) {
    return PixelRect{static_cast<int>(std::floor((r.x0 - 1.5) / rx - 0.5)) + 1,
                     static_cast<int>(std::floor((r.y0 - 1.5) / ry - 0.5)) + 1,
                     static_cast<int>(std::ceil((r.x1 + 1.5) / rx - 0.5)),
                     static_cast<int>(std::ceil((r.y1 + 1.5) / ry - 0.5))};
  };
  auto toViewport = [&](const PixelRect& r) {
    return PixelRect{static_cast<int>(std::floor((r.x0 - 0.5) * rx - 0.5)),
                     static_cast<int>(std::floor((r.y0 - 0.5) * ry - 0.5)),
                     static_cast<int>(std::ceil((r.x1 + 0.5) * rx - 0.5)) + 1,
                     static_cast<int>(std::ceil((r.y1 + 0.5) * ry - 0.5)) + 1};
  };
  auto grown = [](PixelRect r, int dx, int dy) { return PixelRect{r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy}; };

  glDisable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  glBindVertexArray(gpu->emptyVao.get());
  glActiveTexture(GL_TEXTURE0);
  auto pass = [&](const RenderTarget& dst, const GlProgram& prog, const RenderTarget& src) {
    dst.Bind();
    glUseProgram(prog.get());
    glBindTexture(GL_TEXTURE_2D, src.color.get());
    glUniform1i(glGetUniformLocation(prog.get(), "uSrc"), 0);
    glUniform2f(glGetUniformLocation(prog.get(), "uTexel"), 1.0f / src.w, 1.0f / src.h);
  };
  auto draw = [](const RectSet& rects) {
    for (int i = 0; i < rects.Size(); ++i) {
      const PixelRect& r = rects[i];
      glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
  };
  // Bright pass straight to quarter size; the glow is stored scaled by 1/cap
  // in 8 bits, which software GL samples far faster than half floats.
  RectSet& rects = scratchRects;
  rects.Clear();
  for (int i = 0; i < dirty.Size(); ++i) rects.Add(toQuarter(dirty[i]), qBounds);
  pass(gpu->quarterC, gpu->bright, gpu->hdr);
  glUniform1f(glGetUniformLocation(gpu->bright.get(), "uThreshold"), rec.threshold);
  glUniform1f(glGetUniformLocation(gpu->bright.get(), "uCap"), kBloomCap);
  draw(rects);
  // Each blur pass changes its input's changed texels and those within its reach.
  RectSet grownRects;
  for (int i = 0; i < rects.Size(); ++i) grownRects.Add(grown(rects[i], kBlurReach, 0), qBounds);
  pass(gpu->quarterB, gpu->blur, gpu->quarterC);
  glUniform2f(glGetUniformLocation(gpu->blur.get(), "uDir"), kBlurStep / gpu->quarterC.w, 0.0f);
  draw(grownRects);
  rects.Clear();
  for (int i = 0; i < grownRects.Size(); ++i) rects.Add(grown(grownRects[i], 0, kBlurReach), qBounds);
  pass(gpu->quarterA, gpu->blur, gpu->quarterB);
  glUniform2f(glGetUniformLocation(gpu->blur.get(), "uDir"), 0.0f, kBlurStep / gpu->quarterB.h);
  draw(rects);
  glBindVertexArray(0);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);

  const PixelRect vp = ViewportRect();
  glow.Clear();
  glow.AddAll(dirty, vp);
  for (int i = 0; i < rects.Size(); ++i) glow.Add(toViewport(rects[i]), vp);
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

}  // namespace lf
