// Internals of GlRenderer, shared by its source files: GlRenderer.cpp (the
// SDL window, sprites, presenting), GlRenderer_Passes.cpp (GPU objects,
// targets, the frame's passes), GlRenderer_Scene.cpp (what the scene turns
// into quads) and GlRenderer_Input.cpp (SDL events). The browser build keeps
// the passes and the scene and brings its own window and input (platform/web/).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Math.h"
#include "platform/Ref.h"
#include "platform/media/GlPresent.h"
#include "platform/media/GlRenderer.h"
#include "platform/media/GlResources.h"
#include "platform/media/SpriteBatch.h"
#include "platform/media/TextCache.h"

struct SDL_Window;
union SDL_Event;

namespace lf {

class Log;
class Node;
class Component;
class SpriteRenderer;
class ParticleSystem;
class Canvas;
class PostProcessVolume;
class Image;
class Slider;
class Text;
class TextField;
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
  // A quarter of the viewport, 8 bits scaled by 1/cap: the bright pass, its
  // horizontal blur, and the glow. Each keeps what it holds between frames.
  RenderTarget quarterA, quarterB, quarterC;
  Texture white;
  std::unordered_map<std::string, Texture> sprites;  // by asset name; id 0 = missing
  std::unordered_map<std::string, Texture> uploaded;  // by texture key (video frames)
  uint64_t spriteLoads = 0;  // sprites loaded so far: a new texture may reuse a freed name
  // Every texture whose pixels changed (a sprite loaded, a frame uploaded, a
  // label rendered), the last kChanges of them by number: a frame drawn over
  // an earlier one draws again wherever one of those showed or shows.
  static constexpr uint64_t kChanges = 64;
  uint64_t changes = 0;
  std::array<GLuint, kChanges> changed{};
  void Changed(GLuint tex) { changed[changes++ % kChanges] = tex; }
};

// One world item's quads in a frame's record: the sprite renderer or particle
// system it came from, its texture, and where its quads are in the list.
struct ItemSpan {
  const void* key;
  GLuint texture;
  uint32_t firstQuad, quadCount;
  bool opaque;  // its quads hide what is under them (an opaque texture at full alpha)
};

// Pixel rectangles [x0, x1) x [y0, y1), y up, in a target's own pixels.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  int64_t Area() const { return Empty() ? 0 : static_cast<int64_t>(x1 - x0) * (y1 - y0); }
};

// The pixels an axis-aligned quad (four vertices in design pixels, scaled by
// sx, sy) covers whole; empty for any other quad.
PixelRect InnerPixels(const SpriteVertex* v, float sx, float sy);

// The parts of a target a frame draws again: a few rectangles, merged where
// they meet. Fixed storage: adding allocates nothing.
class RectSet {
 public:
  static constexpr int kMax = 12;
  void Clear() { n_ = 0; }
  // Cut to bounds; rectangles that meet or overlap become their bounding box.
  void Add(PixelRect r, const PixelRect& bounds);
  void AddAll(const RectSet& o, const PixelRect& bounds) { for (int i = 0; i < o.n_; ++i) Add(o.r_[i], bounds); }
  // Leaves the parts outside o (merged again as Add does).
  void Subtract(const PixelRect& o);
  bool Empty() const { return n_ == 0; }
  int Size() const { return n_; }
  const PixelRect& operator[](int i) const { return r_[i]; }
  int64_t Area() const;  // overlaps counted once per rectangle

 private:
  PixelRect r_[kMax];
  int n_ = 0;
};

// What a frame would put on screen, recorded before it is drawn. Two records
// that are the same draw the same pixels, so the second is not drawn.
struct FrameRecord {
  QuadList world, ui;
  std::vector<ItemSpan> items;  // the world's quads by item, in drawing order
  bool post = false;
  float threshold = 0, intensity = 0;
  int outW = 0, outH = 0;
  uint64_t worldTextures = 0;  // sprite loads
  uint64_t uiTextures = 0;     // textures changed so far (sprite loads, uploads, label renders)

  bool SameWorldAs(const FrameRecord& o) const {
    return post == o.post && threshold == o.threshold && intensity == o.intensity && outW == o.outW &&
           outH == o.outH && worldTextures == o.worldTextures && world.SameAs(o.world);
  }
  bool SameAs(const FrameRecord& o) const {
    return SameWorldAs(o) && uiTextures == o.uiTextures && ui.SameAs(o.ui);
  }
  // Drawn with the same bloom into a target of the same size: a frame can be
  // drawn over this one where they differ.
  bool SameSettingsAs(const FrameRecord& o) const {
    return post == o.post && threshold == o.threshold && intensity == o.intensity && outW == o.outW &&
           outH == o.outH;
  }
  void CopyFrom(const FrameRecord& o) {
    world.CopyFrom(o.world);
    ui.CopyFrom(o.ui);
    items.assign(o.items.begin(), o.items.end());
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
  bool InitGpu();          // programs, batch, text; the context is current
  bool MakeCurrent();
  void EnsureTargets();    // the drawable's size, then Resize
  void Resize(int w, int h);
  // Records the scene and draws it unless it is what the window already shows
  // (readBack: always draw, offscreen, and leave the window's record alone).
  // True when drawn.
  bool RenderFrame(bool toWindow, bool readBack);
  void Record(const PostProcessVolume* volume);
  // Draws rec into the final target; `holds` is what that target holds
  // already (nullptr: nothing known), drawn over only where they differ.
  void DrawRecorded(bool toWindow, bool worldCached, const FrameRecord* holds);
  // finalDirty (and with the glow, worldDirty: drawing the world and its glow
  // again there) for a frame with post-processing, and for one without.
  void FindPostDirty(bool worldCached, const FrameRecord* holds);
  void FindPlainDirty(const FrameRecord* holds);
  // The world (or hdr and glow, tone mapped) and the canvases into the final
  // target, rectangle by rectangle of finalDirty; whole: it is the viewport.
  void DrawDirty(bool toWindow, bool whole);
  void BindFinal(bool toWindow);  // the window's framebuffer, or the offscreen frame
  // The world in hdr to the glow in quarterA, again only within the
  // viewport's `dirty` rectangles; `glow` gets where the glow changed.
  void Bloom(const RectSet& dirty, RectSet& glow);
  // hdr and glow, tone mapped, into the final target (within the scissor).
  void Composite(bool toWindow);
  // Where two records' worlds differ (items matched by what drew them), in
  // viewport pixels.
  void DiffWorld(const FrameRecord& was, const FrameRecord& now, RectSet& out) const;
  // The canvases' quads that differ between holds and now, and those of any
  // texture changed in between.
  void DiffUi(const FrameRecord& holds, const FrameRecord& now, RectSet& out) const;
  // Every texture changed since holds was recorded is still known by name.
  bool ChangesKnownSince(const FrameRecord& holds) const;
  void AddQuads(const QuadList& list, size_t from, size_t to, RectSet& out) const;
  PixelRect ViewportRect() const { return PixelRect{0, 0, vpW, vpH}; }
  // A viewport rectangle in design pixels, a pixel wider each side.
  QuadList::Box DesignBox(const PixelRect& r) const;
  void Show();  // presents the frame just drawn (desktop windows)
  void LimitFrameRate();  // at most 60 presents a second in real-time play
  const Texture& Sprite(const std::string& name);  // loaded once, by name (GlRenderer_Scene.cpp)
  Texture LoadSprite(const std::string& path);     // each backend decodes its PNGs its own way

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
  // A UI rectangle in canvas units: its corners, width and height.
  struct UiBox { float x0, y0, x1, y1, w, h; };
  // What DrawUiNode draws of a rectangle: its image, slider, or text field
  // (with the label beside it as the field's style).
  void DrawUiImage(const Image& img, const Mat4& xf, const UiBox& b, float alpha);
  void DrawUiSlider(const Slider& slider, const Mat4& xf, const UiBox& b, float alpha);
  void DrawUiField(const TextField& field, const Text* txt, const Mat4& xf, const UiBox& b, float alpha);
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
  void* context = nullptr;  // SDL_GLContext
  bool videoStarted = false;
  bool hidden = false;
  uint32_t windowId = 0;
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
  // World layers that stayed put while something above them moved, drawn
  // once into hdrBase: the bottom ones, or those from an opaque quad up (they
  // stand for all below it where that quad covers). A rectangle whose world
  // starts with the same quads copies them instead of drawing them again.
  QuadList base;
  size_t baseStart = 0, baseQuads = 0;  // base's quads [baseStart, baseQuads)
  const void* baseCover = nullptr;      // the item at baseStart when it is not 0
  bool baseValid = false;
  uint64_t baseTextures = 0;
  int baseW = 0, baseH = 0;
  size_t DrawWorldLayers(const RectSet& dirty);  // into hdr; returns the quads taken from the base
  // Where the kept base's quads [from, to) lie in this frame, if they are all
  // here (to stays 0 when not).
  void FindKeptBase(size_t& from, size_t& to) const;
  // Draws the quads that stayed put since the last world drawn into hdrBase
  // as the new base [from, to); to stays 0 when none are worth keeping.
  void MakeBase(size_t& from, size_t& to);
  // The first world quad to draw in a rectangle: the last opaque quad at or
  // after `from` that covers it, else `from`.
  size_t CoverStart(const PixelRect& r, size_t from) const;
  // The offscreen frame's record: what ldr holds (read-backs of a shown
  // window draw there too).
  FrameRecord ldrHolds;
  bool ldrValid = false;
  // How many presents ago the window's back buffer was drawn (1: it holds the
  // frame shown now and can be drawn over; 0: unknown). Set by the window's
  // file before each frame.
  int windowAge = 0;
  WindowPresent present;  // desktop windows
  bool drewWhole = true;  // the last frame drawn drew the whole target, bars included
  RectSet worldDirty, glowDirty, finalDirty, scratchRects;  // a frame's rectangles
  // DiffWorld's items that changed: which record, which item, its place in
  // that record's drawing order. Kept to save allocating.
  struct ChangedItem { const FrameRecord* record; uint32_t item; };
  mutable std::vector<ChangedItem> changedItems;
  bool redraw = true;  // the window system lost or resized what was shown
  // Frames drawn a second, for the log line at exit.
  std::chrono::steady_clock::time_point firstStep{}, secondStart{};
  uint64_t steps = 0, drawnInSecond = 0, peakPerSecond = 0;
  double worldRedrawnSum = 0, redrawnSum = 0;  // shares drawn again, over the frames drawn

  std::vector<WorldItem> world;
  std::vector<CanvasItem> canvases;
  uint32_t seq = 0;
  std::string scratch;  // masked labels
};

}  // namespace lf
