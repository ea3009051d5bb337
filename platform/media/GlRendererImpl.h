// Internals of GlRenderer, shared by its three source files:
// GlRenderer.cpp (window, targets, passes), GlRenderer_Scene.cpp (what the
// scene turns into quads) and GlRenderer_Input.cpp (SDL events).
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Math.h"
#include "platform/Ref.h"
#include "platform/media/GlRenderer.h"
#include "platform/media/GlResources.h"
#include "platform/media/SpriteBatch.h"
#include "platform/media/TextCache.h"

namespace lf {

class Log;
class Node;
class Component;
class SpriteRenderer;
class ParticleSystem;
class Canvas;
class PostProcessVolume;
struct Gradient;

// Everything that lives in the GL context; dropped while the context is current.
struct GpuState {
  explicit GpuState(Log& log) : text(log) {}
  SpriteBatch batch;
  TextCache text;
  GlProgram bright, blur, composite;
  GlVertexArray emptyVao;
  RenderTarget ldr;                    // offscreen frame, window size (hidden windows, read-backs)
  RenderTarget hdr;                    // float scene, viewport size
  RenderTarget hdrBase;                // float, viewport size: the world's still bottom layers
  RenderTarget quarterA, quarterB;     // the glow, a quarter of the viewport, 8 bits scaled by 1/cap
  Texture white;
  std::unordered_map<std::string, Texture> sprites;  // by asset name; id 0 = missing
  std::unordered_map<std::string, Texture> uploaded;  // by texture key (video frames)
  uint64_t spriteLoads = 0;  // sprites loaded so far: a new texture may reuse a freed name
  uint64_t uploads = 0;      // uploaded frames so far
};

// What a frame would put on screen, recorded before it is drawn. Two records
// that are the same draw the same pixels, so the second is not drawn.
struct FrameRecord {
  QuadList world, ui;
  bool post = false;
  float threshold = 0, intensity = 0;
  int outW = 0, outH = 0;
  uint64_t worldTextures = 0;  // sprite loads
  uint64_t uiTextures = 0;     // sprite loads, uploads and label renders

  bool SameWorldAs(const FrameRecord& o) const {
    return post == o.post && threshold == o.threshold && intensity == o.intensity && outW == o.outW &&
           outH == o.outH && worldTextures == o.worldTextures && world.SameAs(o.world);
  }
  bool SameAs(const FrameRecord& o) const {
    return SameWorldAs(o) && uiTextures == o.uiTextures && ui.SameAs(o.ui);
  }
  void CopyFrom(const FrameRecord& o) {
    world.CopyFrom(o.world);
    ui.CopyFrom(o.ui);
    post = o.post;
    threshold = o.threshold;
    intensity = o.intensity;
    outW = o.outW;
    outH = o.outH;
    worldTextures = o.worldTextures;
    uiTextures = o.uiTextures;
  }
};

struct GlRenderer::Impl {
  Impl(App& a, Log& l) : app(a), log(l) {}
  ~Impl();

  bool Init(const MediaOptions& opts);
  bool MakeCurrent();
  void EnsureTargets();
  // Records the scene and draws it unless it is what the window already shows
  // (readBack: always draw, offscreen, and leave the window's record alone).
  // True when drawn.
  bool RenderFrame(bool toWindow, bool readBack);
  void Record(const PostProcessVolume* volume);
  void DrawRecorded(bool toWindow, bool worldCached);
  void BindFinal(bool toWindow);  // the window's framebuffer, or the offscreen frame
  void Bloom();                       // the world in hdr to the glow in quarterA
  void Composite(bool toWindow);      // hdr and glow, tone mapped, into the final target
  void LimitFrameRate();  // at most 60 presents a second in real-time play
  const Texture& Sprite(const std::string& name);

  // --- scene (GlRenderer_Scene.cpp) ---
  struct WorldItem {
    int order;
    uint32_t seq;
    const SpriteRenderer* sprite;
    const ParticleSystem* particles;
    Mat4 matrix;
    float alpha;
  };
  struct CanvasItem { const Canvas* canvas; uint32_t seq; float alpha; };
  void Collect(const Node& n, const Mat4& parent, float alpha, bool inCanvas);
  void DrawWorld();
  void DrawCanvas(const CanvasItem& c);
  void DrawUiNode(const Node& n, const Mat4& xf, float alpha);
  void DrawText(const Mat4& xf, float x, float y, float w, float h, std::string_view text, float fontSize,
                int align, bool bold, Color color, float alpha, bool wrap, float* endX);
  // A textured rectangle [x0,x1] x [y0,y1] in local units mapped by xf to
  // design pixels; uv (u0,v0) at the top-left. clipX cuts it on the right.
  void EmitRect(const Mat4& xf, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                GLuint tex, Color c, const Gradient* g, float gx0, float gy0, float gx1, float gy1, float clipX);
  void EmitSprite(const Mat4& xf, float x0, float y0, float x1, float y1, const Texture& tex, Color c,
                  const Gradient* g, bool nineSlice, float border, float unitsPerTexel, float clipX);

  // --- input (GlRenderer_Input.cpp) ---
  void Pump(App& app);
  void HandleEvent(const SDL_Event& e);
  bool WindowToDesign(float wx, float wy, float& dx, float& dy) const;

  App& app;
  Log& log;
  std::string assetDir;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool videoStarted = false;
  bool hidden = false;
  Uint32 windowId = 0;
  std::unique_ptr<GpuState> gpu;

  int outW = 0, outH = 0;                // drawable size
  int vpX = 0, vpY = 0, vpW = 0, vpH = 0;  // letterboxed design area
  float scale = 1;                        // output pixels per design pixel
  uint64_t frame = 0;
  RenderStats stats;
  bool textInput = false;
  std::chrono::steady_clock::time_point lastPresent{};

  // Frames drawn: `shown` is what the window (or the hidden window's frame)
  // holds; `hdrHolds` the world the float target and the glow were made from.
  FrameRecord rec, shown, hdrHolds;
  bool shownValid = false, hdrValid = false;
  // The world's bottom layers that stayed put while something above them
  // moved, drawn once into hdrBase: a frame that starts with the same quads
  // copies them instead of drawing them again.
  QuadList base;
  size_t baseQuads = 0;
  bool baseValid = false;
  uint64_t baseTextures = 0;
  int baseW = 0, baseH = 0;
  size_t DrawWorldLayers();  // into hdr; returns the quads taken from the base
  bool redraw = true;  // the window system lost or resized what was shown
  // Frames drawn a second, for the log line at exit.
  std::chrono::steady_clock::time_point firstStep{}, secondStart{};
  uint64_t steps = 0, drawnInSecond = 0, peakPerSecond = 0;

  std::vector<WorldItem> world;
  std::vector<CanvasItem> canvases;
  uint32_t seq = 0;
  std::string scratch;  // masked labels
};

}  // namespace lf
