// The window and its renderer: an SDL window with an OpenGL 3.3 core context
// that draws an App's scene every frame.
//
// A frame is drawn only when it would change what is on screen: each frame's
// quads are recorded first and compared with those of the frame shown; a
// still screen presents nothing new (the App's clock steps on regardless).
// A changed frame is drawn again only where it changed: the world layer and
// its glow (kept between frames in their own targets) within the rectangles
// around the world's items that moved, appeared or went, and the frame on
// screen within those grown by the glow's reach and around the canvas quads
// that changed. The frame on screen is drawn over where its target still
// holds the frame shown (the offscreen frame, or a window whose back buffer
// says so), else whole. When the world's bottom layers (the first quads in
// drawing order, a large area) stayed put while something above them moved,
// they are drawn once into a base that later frames copy before drawing the rest.
//
// A frame: the world's sprite renderers and particles (orthographic camera,
// sorted by sorting order, then tree order) go into a float target when the
// post-processing layer and volume are both on (bloom, then tone mapping),
// else straight into an 8-bit target with clamped colours; then every canvas
// (by sorting order) is drawn on top in design pixels. The 1080 x 1920 design
// is letterboxed into the window. A shown window is drawn straight into; a
// hidden one (tests, benchmarks) keeps its frame offscreen. Reading pixels back
// from a shown window draws the scene as it stands once more, offscreen.
//
// The App calls PumpEvents at the start of a frame (SDL events become the
// App's pointer, key and text input) and Render at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Backends.h"

namespace lf {

class App;
struct MediaOptions;

struct RenderStats {
  int drawCalls = 0;    // last frame drawn
  int quads = 0;        // last frame drawn
  int textRenders = 0;  // labels rendered since start (cached ones are not counted again)
  bool postProcessed = false;  // last frame drawn went through bloom and tone mapping
  uint64_t framesDrawn = 0;    // frames drawn and presented (read-backs not counted)
  uint64_t framesKept = 0;     // frames that changed nothing on screen and were not drawn
  uint64_t worldKept = 0;      // drawn frames whose world layer and glow were kept from the last
  uint64_t worldOnBase = 0;    // drawn frames whose world's still bottom layers were copied, not drawn
  // Shares of the design area the last frame drawn drew again: the world
  // layer and its glow, and the frame on screen (1: all of it).
  float worldRedrawn = 0;
  float redrawn = 0;
};

class GlRenderer final : public RenderBackend {
 public:
  // nullptr (and a log line) when SDL video or the GL context cannot be had.
  static std::unique_ptr<GlRenderer> Create(App& app, const MediaOptions& opts);
  ~GlRenderer() override;

  void Render(App& app) override;
  bool SaveScreenshot(const std::string& pngPath) override;
  void PumpEvents(App& app) override;
  void UploadTexture(const std::string& key, int w, int h, const uint8_t* rgba) override;

  // The last frame's pixels, RGBA, top row first.
  bool ReadPixels(std::vector<uint8_t>& rgba, int& w, int& h);
  // Waits until the GPU has finished the frame (benchmarks time whole frames).
  void Finish();
  const RenderStats& Stats() const;
  int OutputWidth() const;
  int OutputHeight() const;
  // Window pixels (y down) to design pixels (y up); false in the letterbox bars.
  bool WindowToDesign(float wx, float wy, float& dx, float& dy) const;

  struct Impl;

 private:
  explicit GlRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf
