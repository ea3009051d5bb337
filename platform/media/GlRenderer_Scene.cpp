// What the scene turns into quads: world sprites and particles through the
// camera, then the canvases' images, labels, text fields and sliders.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/AssetNames.h"
#include "platform/media/GlRendererImpl.h"

namespace lf {

namespace {

// As clipX it never cuts: EmitRect trims only when clipX is below x1, and no finite edge lies
// above infinity.
constexpr float kNoClip = std::numeric_limits<float>::infinity();
constexpr float kFieldPadding = 12;  // design pixels between a text field's edge and its text

bool IsZero(Vec3 v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Mixes along the bottom edge and the top edge by fx, then between the two results by fy, so fy 0
// is the bottom. At fx 0.5, fy 0 the result is the average of the two bottom corners. Fractions
// outside 0 to 1 take the edge colour.
Color Bilinear(const Gradient& g, float fx, float fy) {
  fx = Clamp01(fx);
  fy = Clamp01(fy);
  auto mix = [](const Color& a, const Color& b, float t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
  };
  return mix(mix(g.bottomLeft, g.bottomRight, fx), mix(g.topLeft, g.topRight, fx), fy);
}

// The masked form of a field: one bullet per character.
void Bullets(const std::string& text, std::string& out) {
  out.clear();
  // UTF-8 continuation bytes have the top bits 10 and are skipped, so a character of three bytes
  // still gives one bullet.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) out += "\xE2\x80\xA2";
}

}  // namespace

// --- scene walk ---------------------------------------------------------------------

void GlRenderer::Impl::Collect(const Node& n, const Mat4& parent, float alpha, bool inCanvas) {
  if (!n.ActiveSelf()) return;
  const Mat4 m = parent * n.LocalMatrix();
  // The alpha above this node's own groups is kept for its canvas. DrawUiNode multiplies those
  // groups in again, so handing it the reduced alpha would make a group of 0.5 count as 0.25.
  const float parentAlpha = alpha;
  for (auto& c : n.Components())
    if (auto* g = dynamic_cast<const FadeGroup*>(c.get()); g && g->enabled) alpha *= g->alpha;
  // One canvas per node, and none below another canvas, is recorded: DrawUiNode walks the whole
  // subtree, so a nested entry would draw its nodes twice.
  bool canvasHere = false;
  for (auto& c : n.Components()) {
    const Component* comp = c.get();
    if (!comp->enabled) continue;
    if (auto* sr = dynamic_cast<const SpriteRenderer*>(comp)) {
      if (!sr->sprite.empty() && alpha > 0) world.push_back({sr->sortingOrder, seq++, sr, nullptr, m, alpha});
    } else if (auto* ps = dynamic_cast<const ParticleSystem*>(comp)) {
      if (!ps->particles.empty() && alpha > 0) world.push_back({ps->sortingOrder, seq++, nullptr, ps, m, alpha});
    } else if (auto* cv = dynamic_cast<const Canvas*>(comp); cv && !inCanvas && !canvasHere) {
      canvases.push_back({cv, seq++, parentAlpha});  // its own group is applied when it is drawn
      canvasHere = true;
    }
  }
  // The walk goes on below a canvas because sprites and particle systems there still join the
  // world list; the flag holds back only further canvases.
  for (auto& ch : n.Children()) Collect(*ch, m, alpha, inCanvas || canvasHere);
}

// --- quads --------------------------------------------------------------------------

void GlRenderer::Impl::EmitRect(const Mat4& xf, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                                float v1, GLuint tex, Color c, const Gradient* g, float gx0, float gy0, float gx1,
                                float gy1, float clipX) {
  // Empty or invisible rectangles add no quad, so callers may pass them freely, but an item's quad
  // count can then be zero. A negative width or height passes and mirrors the image.
  if (x1 == x0 || y1 == y0 || c.a <= 0) return;
  if (clipX < x1) {
    if (clipX <= x0) return;
    // The texture is cut along with the edge instead of being squeezed: for x 0 to 100, u 0 to 1
    // and clipX 25, u1 becomes 0.25. This must come before x1 is overwritten.
    u1 = u0 + (u1 - u0) * (clipX - x0) / (x1 - x0);
    x1 = clipX;
  }
  // Corner order is top left, top right, bottom left, bottom right, with v0 at the top.
  // InnerPixels compares corners by these indices to recognise an upright rectangle, so the order
  // must not change here alone.
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y1, y1, y0, y0};
  const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
  SpriteVertex v[4];
  // The gradient is measured over the g box, not over this quad, so the nine pieces of a sliced
  // sprite share one continuous gradient.
  const float gw = gx1 - gx0, gh = gy1 - gy0;
  for (int i = 0; i < 4; ++i) {
    const Vec3 p = xf.TransformPoint({xs[i], ys[i], 0});
    Color add{0, 0, 0, 0};
    if (g) add = Bilinear(*g, gw != 0 ? (xs[i] - gx0) / gw : 0, gh != 0 ? (ys[i] - gy0) / gh : 0);
    v[i] = SpriteVertex{p.x, p.y, us[i], vs[i], c.r, c.g, c.b, c.a, add.r, add.g, add.b, add.a};
  }
  gpu->batch.Quad(tex, v);
}

const Texture& GlRenderer::Impl::Sprite(const std::string& name) {
  auto it = gpu->sprites.find(name);
  if (it != gpu->sprites.end()) return it->second.id ? it->second : gpu->white;
  // Names come from layouts; anything that could leave the asset folder is not a sprite.
  const bool plain = !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                     name[0] != '.';
  const std::string path = assetDir + "/" + name + ".png";
  Texture t = plain ? LoadSprite(path) : Texture{};
  // Failed loads count too. Record stores this number with the frame, and a different number makes
  // the world be drawn whole, since a new texture may change quads whose geometry did not.
  ++gpu->spriteLoads;
  if (!t.id) log.Warnf("render", "missing sprite \"{}\" ({}); drawn as a white quad", name, path);
  auto& slot = gpu->sprites[name];
  // A failed load is stored as a texture without an id, so later calls return white at once and
  // neither read the file nor warn again.
  slot = std::move(t);
  if (slot.id) gpu->Changed(slot.id.get());
  return slot.id ? slot : gpu->white;
}

void GlRenderer::Impl::EmitSprite(const Mat4& xf, float x0, float y0, float x1, float y1, const Texture& tex, Color c,
                                  const Gradient* g, bool nineSlice, float border, float unitsPerTexel, float clipX) {
  if (!nineSlice) {
    EmitRect(xf, x0, y0, x1, y1, 0, 0, 1, 1, tex.id.get(), c, g, x0, y0, x1, y1, clipX);
    return;
  }
  // Corners keep their size in texels (one texel = one design pixel); the
  // edges and the middle stretch. Corners shrink only when the sprite is
  // smaller than two of them.
  const float b = std::clamp(border, 0.0f, 0.5f);
  const float w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
  // With b 0.25, a texture 64 wide and one unit per texel, a corner is 16 wide. A sprite only 20
  // wide limits it to 10, the middle column gets no width and EmitRect drops it. The sign keeps
  // the corners inside a mirrored rectangle.
  const float bx = std::min(b * tex.w * unitsPerTexel, w / 2) * (x1 >= x0 ? 1 : -1);
  const float by = std::min(b * tex.h * unitsPerTexel, h / 2) * (y1 >= y0 ? 1 : -1);
  const float xs[4] = {x0, x0 + bx, x1 - bx, x1};
  const float ys[4] = {y1, y1 - by, y0 + by, y0};  // top to bottom
  // The texture is split at the full border even when the corners had to shrink, so they are
  // scaled down, not cropped.
  const float uv[4] = {0, b, 1 - b, 1};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      EmitRect(xf, xs[i], ys[j + 1], xs[i + 1], ys[j], uv[i], uv[j], uv[i + 1], uv[j + 1], tex.id.get(), c, g, x0, y0,
               x1, y1, clipX);
}

// --- world --------------------------------------------------------------------------

void GlRenderer::Impl::DrawWorld() {
  const float ppu = app.PixelsPerUnit();
  const Vec2 cc = app.cameraCenter;
  // World units to design pixels: world (0,0) at the centre of the design.
  Mat4 toDesign = Mat4::Scale({ppu, ppu, 1});
  // Elements 12 and 13 are the translation. With the camera at x 2 and 100 pixels per unit, world
  // x 2 becomes 200 and the shift takes 200 off again, leaving the centre of the design.
  toDesign.m[12] = App::kDesignWidth * 0.5f - cc.x * ppu;
  toDesign.m[13] = App::kDesignHeight * 0.5f - cc.y * ppu;
  const Mat4 identity;
  rec.items.clear();
  for (const WorldItem& it : world) {
    const auto first = static_cast<uint32_t>(rec.world.Quads());
    GLuint texture = 0;
    bool opaque = false;
    if (const SpriteRenderer* sr = it.sprite) {
      const Texture& tex = Sprite(sr->sprite);
      texture = tex.id.get();
      Color c = sr->color;
      c.a *= it.alpha;
      // CoverStart skips whatever lies under an opaque quad, so even slight transparency must
      // clear this flag.
      opaque = tex.opaque && c.a == 1;
      const float hw = sr->size.x * 0.5f, hh = sr->size.y * 0.5f;
      EmitSprite(toDesign * it.matrix, -hw, -hh, hw, hh, tex, c, sr->gradient.enabled ? &sr->gradient : nullptr,
                 sr->nineSlice, sr->sliceBorder, 1.0f / ppu, kNoClip);
    } else if (const ParticleSystem* ps = it.particles) {
      const Texture& tex = Sprite(ps->sprite.empty() ? std::string(assets::kParticle) : ps->sprite);
      texture = tex.id.get();
      for (const auto& p : ps->particles) {
        // A particle without a life span counts as finished: its fade is 0 and EmitRect drops it.
        // At age 3 of life 4 the share is 0.75 and the fade 0.5.
        const float life = p.life > 0 ? p.age / p.life : 1;
        // Full strength for the first half of a particle's life, then it fades out.
        const float fade = life < 0.5f ? 1.0f : std::max(0.0f, (1 - life) * 2);
        Color c = p.color;
        c.a *= it.alpha * fade;
        // Only the camera is applied, not the item's matrix: particle positions are taken as world
        // positions, so moving the node does not shift them here.
        const float x = (p.pos.x - cc.x) * ppu + App::kDesignWidth * 0.5f;
        const float y = (p.pos.y - cc.y) * ppu + App::kDesignHeight * 0.5f;
        const float h = p.size * ppu * 0.5f;
        EmitRect(identity, x - h, y - h, x + h, y + h, 0, 0, 1, 1, tex.id.get(), c, nullptr, 0, 0, 0, 0, kNoClip);
      }
    }
    // The component's address identifies the item from one frame to the next; ItemWithKey finds
    // the base's covering quad again by it.
    const void* key = it.sprite ? static_cast<const void*>(it.sprite) : static_cast<const void*>(it.particles);
    // An item that emitted nothing still gets its span, with a count of 0.
    rec.items.push_back(ItemSpan{key, texture, first, static_cast<uint32_t>(rec.world.Quads()) - first, opaque});
  }
}

// --- UI -----------------------------------------------------------------------------

void GlRenderer::Impl::DrawCanvas(const CanvasItem& c) {
  DrawUiNode(c.canvas->node(), Mat4::Identity(), c.alpha);
}

void GlRenderer::Impl::DrawText(const Mat4& xf, float x, float y, float w, float h, std::string_view text,
                                float fontSize, int align, bool bold, Color color, float alpha, bool wrap, float* endX) {
  // Set before the early returns, so a caller placing something after the text gets a usable
  // position even when nothing is drawn.
  if (endX) *endX = x;
  // Text is rendered at its output size, and the texture's size is divided by scale again below.
  // At scale 0.5 a font size of 36 is rendered at 18 pixels and a texture 100 wide covers 200
  // design pixels.
  const int px = static_cast<int>(std::lround(fontSize * scale));
  if (text.empty() || px < 1) return;
  // The alignment counts row by row from the top left: 4 gives column 1 and row 1, the centre, and
  // 5 the right end of the middle row.
  const int col = align % 3, row = align / 3;
  const int wrapPx = wrap && w > 0 ? static_cast<int>(std::lround(w * scale)) : 0;
  const Texture* tex = gpu->text.Get(text, px, bold, wrapPx, col, frame);
  if (!tex) return;
  const float tw = tex->w / scale, th = tex->h / scale;
  float lx = col == 0 ? x : col == 1 ? x + (w - tw) * 0.5f : x + w - tw;
  float ly = row == 0 ? y + h - th : row == 1 ? y + (h - th) * 0.5f : y;
  // Whole output pixels keep glyphs sharp.
  lx = std::round(lx * scale) / scale;
  ly = std::round(ly * scale) / scale;
  color.a *= alpha;
  EmitRect(xf, lx, ly, lx + tw, ly + th, 0, 0, 1, 1, tex->id.get(), color, nullptr, 0, 0, 0, 0, kNoClip);
  if (endX) *endX = lx + tw;
}

void GlRenderer::Impl::DrawUiNode(const Node& n, const Mat4& parentXf, float alpha) {
  if (!n.ActiveSelf()) return;
  for (auto& c : n.Components())
    if (auto* g = dynamic_cast<const FadeGroup*>(c.get()); g && g->enabled) alpha *= g->alpha;
  if (alpha <= 0) return;  // nothing below can show
  const UiRect* r = n.Get<UiRect>();
  // The matrix carries only rotations, because CanvasRect already gives the place on the canvas.
  // Children inherit it and so turn with their parent.
  Mat4 xf = parentXf;
  UiRect::Rect rect;
  if (r) {
    rect = r->CanvasRect();
    if (!IsZero(n.localEuler)) {
      // Rotation about the rectangle's pivot (a turn about x or y foreshortens it).
      const Vec3 pivot{rect.x + rect.w * r->pivot.x, rect.y + rect.h * r->pivot.y, 0};
      // Read from the right: the pivot moves to the origin, the turn happens there, and the pivot
      // moves back.
      xf = xf * Mat4::Translate(pivot) * Mat4::RotateEuler(n.localEuler) * Mat4::Translate(pivot * -1.0f);
    }
  }
  // A disabled rectangle hides this node's own content only; its children are still drawn below,
  // under the same rotation.
  if (r && r->enabled) {
    const Image* img = nullptr;
    const Text* txt = nullptr;
    const TextField* field = nullptr;
    const Slider* slider = nullptr;
    // The first enabled component of each kind wins. They are collected before drawing so that the
    // stacking is fixed, image, slider, then text, whatever order the components have.
    for (auto& c : n.Components()) {
      if (!c->enabled) continue;
      if (auto* i = dynamic_cast<const Image*>(c.get())) img = img ? img : i;
      else if (auto* t = dynamic_cast<const Text*>(c.get())) txt = txt ? txt : t;
      else if (auto* f = dynamic_cast<const TextField*>(c.get())) field = field ? field : f;
      else if (auto* s = dynamic_cast<const Slider*>(c.get())) slider = slider ? slider : s;
    }
    const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.w, y1 = rect.y + rect.h;
    const UiBox box{x0, y0, x1, y1, rect.w, rect.h};
    if (img) DrawUiImage(*img, xf, box, alpha);
    if (slider) DrawUiSlider(*slider, xf, box, alpha);
    if (field) {
      DrawUiField(*field, txt, xf, box, alpha);
    } else if (txt) {
      const std::string* shown = &txt->text;
      if (txt->masked) { Bullets(txt->text, scratch); shown = &scratch; }
      DrawText(xf, x0, y0, rect.w, rect.h, *shown, txt->fontSize, static_cast<int>(txt->align), txt->bold, txt->color,
               alpha, true, nullptr);
    }
  }
  for (auto& ch : n.Children()) DrawUiNode(*ch, xf, alpha);
}

void GlRenderer::Impl::DrawUiImage(const Image& image, const Mat4& xf, const UiBox& b, float alpha) {
  const float x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
  const Texture* tex = nullptr;
  // A texture key takes precedence over the sprite name, even while nothing has been uploaded
  // under it.
  if (!image.textureKey.empty()) {
    auto it = gpu->uploaded.find(image.textureKey);
    if (it != gpu->uploaded.end()) tex = &it->second;  // no frame yet: nothing to show
  } else {
    tex = image.sprite.empty() ? &gpu->white : &Sprite(image.sprite);
  }
  if (tex) {
    Color c = image.color;
    c.a *= alpha;
    // A fill of 0.25 on an image 200 wide cuts it 50 from the left edge. At 0 the cut lies on the
    // edge itself and EmitRect draws nothing.
    const float fill = Clamp01(image.fillAmount);
    EmitSprite(xf, x0, y0, x1, y1, *tex, c, nullptr, image.nineSlice, 0.25f, 1.0f,
               fill >= 1 ? kNoClip : x0 + b.w * fill);
  }
}

void GlRenderer::Impl::DrawUiSlider(const Slider& s, const Mat4& xf, const UiBox& b, float alpha) {
  const float x0 = b.x0, y0 = b.y0, x1 = b.x1;
  const float th = std::max(b.h * 0.35f, 4.0f), ty = y0 + (b.h - th) * 0.5f;
  const Texture& gauge = Sprite(std::string(assets::kGauge));
  EmitSprite(xf, x0, ty, x1, ty + th, gauge, Color{0.3f, 0.3f, 0.35f, alpha}, nullptr, true, 0.4f, 1.0f, kNoClip);
  const float at = x0 + b.w * Clamp01(s.value);
  // The filled part is the whole track drawn again and cut at the knob, so its rounded ends keep
  // their shape at any value.
  EmitSprite(xf, x0, ty, x1, ty + th, gauge, Color{1, 1, 1, alpha}, nullptr, true, 0.4f, 1.0f, at);
  const float k = b.h * 0.5f, cy = y0 + b.h * 0.5f;
  // The knob is a square as high as the box and centred on the value, so at 0 and 1 half of it
  // reaches past the track.
  EmitSprite(xf, at - k, cy - k, at + k, cy + k, Sprite(std::string(assets::kKnob)), Color{1, 1, 1, alpha}, nullptr,
             false, 0, 1, kNoClip);
}

void GlRenderer::Impl::DrawUiField(const TextField& f, const Text* txt, const Mat4& xf, const UiBox& b, float alpha) {
  const float x0 = b.x0, y0 = b.y0, x1 = b.x1;
  // A field draws its own text in the style of a label on the same object, if any.
  const float size = txt ? txt->fontSize : 36.0f;
  const Color color = txt ? txt->color : Color{0.1f, 0.1f, 0.1f, 1};
  const bool bold = txt && txt->bold;
  const float fx = x0 + kFieldPadding, fw = std::max(0.0f, b.w - 2 * kFieldPadding);
  const std::string* shown = &f.text;
  if (f.masked) { Bullets(f.text, scratch); shown = &scratch; }
  float end = fx;
  // Without wrapping the text stays on one line, so end is its right edge, where the composition
  // and then the caret continue.
  DrawText(xf, fx, y0, fw, b.h, *shown, size, static_cast<int>(TextAlign::MiddleLeft), bold, color, alpha,
           false, &end);
  if (!f.composition.empty()) {
    const float start = end;
    DrawText(xf, start, y0, std::max(0.0f, x1 - start), b.h, f.composition, size,
             static_cast<int>(TextAlign::MiddleLeft), bold, color, alpha, false, &end);
    // The IME's text is underlined until it is committed.
    const float uy = y0 + b.h * 0.5f - size * 0.6f;
    EmitRect(xf, start, uy, end, uy + 2, 0, 0, 1, 1, gpu->white.id.get(), Color{color.r, color.g, color.b, color.a * alpha},
             nullptr, 0, 0, 0, 0, kNoClip);
  }
  // The caret shows in the first half of each second: at 3.2 it is on, at 3.7 off. Its quad comes
  // and goes in the recording, so an otherwise still frame is drawn again at each change.
  if (f.focused && std::fmod(app.clock().Time(), 1.0f) < 0.5f) {
    const float ch = size * 1.1f, cy = y0 + (b.h - ch) * 0.5f;
    EmitRect(xf, end + 1, cy, end + 4, cy + ch, 0, 0, 1, 1, gpu->white.id.get(),
             Color{color.r, color.g, color.b, color.a * alpha}, nullptr, 0, 0, 0, 0, kNoClip);
  }
}

}  // namespace lf
