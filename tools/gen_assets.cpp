// gen_assets OUTDIR: draws every sprite and synthesises every sound the game
// uses, deterministically (same bytes on every run), into OUTDIR as
// <name>.png (RGBA, deflate-compressed) and <name>.wav (16-bit PCM mono).
// The names are the ones in platform/media/AssetNames.h.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

#include "platform/AssetNames.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// --- a tiny deterministic random source ------------------------------------------

struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  uint32_t Next() { s = s * 1664525u + 1013904223u; return s; }
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }  // [0, 1)
};

uint32_t Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// --- images -------------------------------------------------------------------------

struct Rgba { float r = 0, g = 0, b = 0, a = 0; };

struct Image {
  int w = 0, h = 0;
  std::vector<Rgba> px;
};

// A shader returns the colour at a point in pixels (x right, y down).
using Shader = std::function<Rgba(float x, float y)>;

// Supersampled rendering: hard-edged shapes come out antialiased.
Image Render(int w, int h, const Shader& f, int ss = 4) {
  Image img{w, h, std::vector<Rgba>(static_cast<size_t>(w) * h)};
  const float inv = 1.0f / static_cast<float>(ss * ss);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgba acc;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          Rgba c = f(x + (sx + 0.5f) / ss, y + (sy + 0.5f) / ss);
          // Premultiplied accumulation keeps transparent samples from darkening edges.
          acc.r += c.r * c.a; acc.g += c.g * c.a; acc.b += c.b * c.a; acc.a += c.a;
        }
      Rgba& o = img.px[static_cast<size_t>(y) * w + x];
      o.a = acc.a * inv;
      if (acc.a > 0) { o.r = acc.r / acc.a; o.g = acc.g / acc.a; o.b = acc.b / acc.a; }
    }
  return img;
}

Rgba Over(Rgba dst, Rgba src) {
  const float a = src.a + dst.a * (1 - src.a);
  if (a <= 0) return {};
  auto mix = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), a};
}

Rgba Grey(float v, float a = 1) { return {v, v, v, a}; }

float SdRoundBox(float x, float y, float hx, float hy, float r) {
  const float qx = std::fabs(x) - hx + r, qy = std::fabs(y) - hy + r;
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float SdSegment(float px, float py, float ax, float ay, float bx, float by) {
  const float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
  const float h = std::clamp((pax * bax + pay * bay) / (bax * bax + bay * bay), 0.0f, 1.0f);
  const float dx = pax - bax * h, dy = pay - bay * h;
  return std::sqrt(dx * dx + dy * dy);
}

bool InPolygon(float x, float y, const std::vector<std::array<float, 2>>& p) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i][1] > y) != (p[j][1] > y) &&
        x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0])
      in = !in;
  }
  return in;
}

float Frac(float v) { return v - std::floor(v); }

// --- PNG through libpng (deflate-compressed, same bytes on every run) ----------------

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

bool WritePng(const std::string& path, const Image& img) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(img.h) * img.w * 4);
  for (const Rgba& p : img.px) {
    // Fully transparent texels keep no colour, so filtering never bleeds odd hues.
    const bool clear = ToByte(p.a) == 0;
    rgba.push_back(clear ? 0 : ToByte(p.r)); rgba.push_back(clear ? 0 : ToByte(p.g));
    rgba.push_back(clear ? 0 : ToByte(p.b)); rgba.push_back(ToByte(p.a));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.w);
  image.height = static_cast<png_uint_32>(img.h);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "gen_assets: %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

// --- a 5 x 7 pixel font for the few words on the banners and the logo ----------------

const char* Glyph(char c) {
  switch (c) {
    case 'E': return "#####" "#...." "#...." "####." "#...." "#...." "#####";
    case 'F': return "#####" "#...." "#...." "####." "#...." "#...." "#....";
    case 'I': return "#####" "..#.." "..#.." "..#.." "..#.." "..#.." "#####";
    case 'L': return "#...." "#...." "#...." "#...." "#...." "#...." "#####";
    case 'M': return "#...#" "##.##" "#.#.#" "#.#.#" "#...#" "#...#" "#...#";
    case 'N': return "#...#" "##..#" "#.#.#" "#..##" "#...#" "#...#" "#...#";
    case 'O': return ".###." "#...#" "#...#" "#...#" "#...#" "#...#" ".###.";
    case 'R': return "####." "#...#" "#...#" "####." "#.#.." "#..#." "#...#";
    case 'T': return "#####" "..#.." "..#.." "..#.." "..#.." "..#.." "..#..";
    case 'U': return "#...#" "#...#" "#...#" "#...#" "#...#" "#...#" ".###.";
    case 'Y': return "#...#" "#...#" ".#.#." "..#.." "..#.." "..#.." "..#..";
    default: return nullptr;
  }
}

// True when (x, y) falls on ink of `text` drawn with cells of `cell` pixels,
// centred on (cx, cy).
bool TextInk(const std::string& text, float x, float y, float cx, float cy, float cell) {
  const float adv = 6 * cell;
  const float width = adv * static_cast<float>(text.size()) - cell;
  const float left = cx - width / 2, top = cy - 3.5f * cell;
  const int col = static_cast<int>(std::floor((x - left) / cell));
  const int row = static_cast<int>(std::floor((y - top) / cell));
  if (col < 0 || row < 0 || row >= 7) return false;
  const size_t ch = static_cast<size_t>(col / 6);
  if (ch >= text.size() || col % 6 == 5) return false;
  const char* g = Glyph(text[ch]);
  return g && g[row * 5 + col % 6] == '#';
}

// --- panel skins ------------------------------------------------------------------------

// Ink coverage (0 ... 1) of skin `id`'s motif at face coordinates u, v in [0, 1].
float Motif(int id, float u, float v) {
  const float x = u - 0.5f, y = 0.5f - v;  // centred, y up
  const float r = std::sqrt(x * x + y * y);
  const float th = std::atan2(y, x);
  auto b = [](bool t) { return t ? 1.0f : 0.0f; };
  switch (id) {
    case 1: return b(Frac(v * 5) < 0.4f);
    case 2: return b(Frac(u * 5) < 0.4f);
    case 3: return b(Frac((u + v) * 4) < 0.4f);
    case 4: return b((static_cast<int>(u * 4) + static_cast<int>(v * 4)) % 2 == 0);
    case 5: { float a = Frac(u * 4) - 0.5f, c = Frac(v * 4) - 0.5f; return b(a * a + c * c < 0.06f); }
    case 6: return b(r < 0.5f && Frac(r * 7) < 0.45f);
    case 7: return b(Frac(std::max(std::fabs(x), std::fabs(y)) * 7) < 0.45f);
    case 8: return b(std::fabs(x) + std::fabs(y) < 0.36f);
    case 9: return b((std::fabs(x) < 0.1f && std::fabs(y) < 0.36f) || (std::fabs(y) < 0.1f && std::fabs(x) < 0.36f));
    case 10: { float a = (x + y) * 0.7071f, c = (x - y) * 0.7071f;
      return b((std::fabs(a) < 0.08f && std::fabs(c) < 0.38f) || (std::fabs(c) < 0.08f && std::fabs(a) < 0.38f)); }
    case 11: {  // five-pointed star
      const float k = std::fmod(th + kPi / 2 + 4 * kPi, 2 * kPi / 5) - kPi / 5;
      const float edge = 0.16f / std::cos(std::fabs(k) * 1.2f);
      return b(r < std::min(0.4f, edge + 0.24f * (1 - std::fabs(k) / (kPi / 5))));
    }
    case 12: {  // heart
      const float hx = x * 2.6f, hy = (y + 0.05f) * 2.6f;
      const float q = hx * hx + hy * hy - 1;
      return b(q * q * q - hx * hx * hy * hy * hy < 0);
    }
    case 13: return b(r > 0.2f && r < 0.36f);
    case 14: return b(Frac(v * 4 + 0.18f * std::sin(u * 2 * kPi * 2)) < 0.35f);
    case 15: { float t = Frac(u * 4); float tri = t < 0.5f ? t : 1 - t; return b(Frac(v * 4 + tri) < 0.35f); }
    case 16: { int row = static_cast<int>(v * 5); float off = (row % 2) * 0.5f;
      return b(Frac(v * 5) < 0.16f || Frac(u * 2.5f + off) < 0.07f); }
    case 17: {  // honeycomb edges
      const float s = 5.0f;
      float hx = u * s, hy = v * s * 1.1547f;
      float best = 1e9f, second = 1e9f;
      for (int j = -1; j <= int(hy) + 1; ++j)
        for (int i = -1; i <= int(hx) + 1; ++i) {
          const float cx = i + (j % 2 ? 0.5f : 0.0f), cy = static_cast<float>(j);
          const float d = (hx - cx) * (hx - cx) + (hy - cy) * (hy - cy) * 0.75f;
          if (d < best) { second = best; best = d; } else if (d < second) second = d;
        }
      return b(std::sqrt(second) - std::sqrt(best) < 0.12f);
    }
    case 18: { float a = Frac(u * 4) - 0.5f, c = Frac(v * 4); return b(c > 0.15f && std::fabs(a) < (c - 0.15f) * 0.55f); }
    case 19: return b(r < 0.45f && Frac(th / (2 * kPi) + r * 4) < 0.4f);
    case 20: return b(Frac((u + v) * 5) < 0.18f || Frac((u - v) * 5) < 0.18f);
    case 21: return b(Frac(u * 4) > 0.2f && Frac(u * 4) < 0.55f && Frac(v * 4) > 0.2f && Frac(v * 4) < 0.55f);
    case 22: { float dx = x - 0.11f, dy = y - 0.07f; return b(r < 0.36f && dx * dx + dy * dy > 0.085f); }
    case 23: return b(r < 0.1f || (r < 0.14f + 0.24f * std::fabs(std::cos(2.5f * th)) && r > 0.14f));
    case 24: return b(InPolygon(x, y, {{0.08f, 0.42f}, {-0.2f, -0.02f}, {0.0f, -0.02f}, {-0.1f, -0.42f},
                                        {0.22f, 0.06f}, {0.02f, 0.06f}, {0.16f, 0.42f}}));
    case 25: return b(InPolygon(x, y, {{0, 0.4f}, {0.32f, 0.04f}, {0.12f, 0.04f}, {0.12f, -0.38f},
                                        {-0.12f, -0.38f}, {-0.12f, 0.04f}, {-0.32f, 0.04f}}));
    case 26: return b(r > 0.08f && Frac(th / (2 * kPi) * 12) < 0.5f);
    case 27: return b(Hash(static_cast<int>(u * 16), static_cast<int>(v * 16), 27) % 100 < 30);
    case 28: { const float d = std::fabs(x) + std::fabs(y);
      return b(d < 0.42f && (d > 0.34f || std::fabs(x) < 0.03f || std::fabs(y) < 0.03f ||
                             std::fabs(std::fabs(x) - std::fabs(y)) < 0.03f)); }
    case 29: {  // circuit traces with pads
      const float gx = Frac(u * 3), gy = Frac(v * 3);
      const int cx = static_cast<int>(u * 3), cy = static_cast<int>(v * 3);
      const uint32_t h = Hash(cx, cy, 29);
      const bool horiz = (h & 1) && std::fabs(gy - 0.5f) < 0.06f;
      const bool vert = (h & 2) && std::fabs(gx - 0.5f) < 0.06f;
      const float px = gx - 0.5f, py = gy - 0.5f;
      return b(horiz || vert || px * px + py * py < 0.025f);
    }
    case 30: {  // fish scales
      const float s = 4;
      const float row = std::floor(v * s);
      const float off = std::fmod(row, 2.0f) * 0.5f;
      const float sx = Frac(u * s + off) - 0.5f, sy = Frac(v * s);
      const float d = std::sqrt(sx * sx + sy * sy);
      return b(d > 0.42f && d < 0.55f);
    }
    case 31: return std::min(1.0f, 0.6f * b(Frac(u * 3) < 0.22f) + 0.6f * b(Frac(v * 3) < 0.22f) +
                                       0.5f * b(std::fabs(Frac(u * 3) - 0.6f) < 0.03f));
    case 32: { float a = Frac(u * 2) - 0.5f, c = Frac(v * 2) - 0.5f; float a2 = Frac(u * 2 + 0.5f) - 0.5f,
      c2 = Frac(v * 2 + 0.5f) - 0.5f; return b(a * a + c * c < 0.07f || a2 * a2 + c2 * c2 < 0.02f); }
    case 33: { const float m = std::max(std::fabs(x), std::fabs(y));
      return b((m > 0.38f && m < 0.44f) || (m > 0.24f && m < 0.29f) || m < 0.08f); }
    case 34: {  // glossy orb: shading rather than ink
      if (r > 0.4f) return 0;
      const float hx = x + 0.12f, hy = y - 0.12f;
      const float highlight = std::max(0.0f, 1 - std::sqrt(hx * hx + hy * hy) / 0.18f);
      return std::clamp(0.25f + r * 1.4f - highlight, 0.0f, 1.0f);
    }
    default: return 0;
  }
}

// A bevelled tile: light face, bright top-left bevel, darker bottom-right bevel.
// Kept greyscale and light so the side tint is what gives it colour.
Rgba BevelTile(float px, float py, float size, int motif) {
  const float half = size / 2;
  const float x = px - half, y = py - half;
  const float edge = SdRoundBox(x, y, half - 2, half - 2, size * 0.08f);
  if (edge > 0) return {};
  const float bevel = size * 0.085f;
  const float inset = -edge;
  float v;
  if (inset < 1.5f) v = 0.35f;  // outline
  else if (inset < bevel) {
    const bool topLeft = (y < 0 && -y > std::fabs(x)) || (x < 0 && -x > std::fabs(y));
    v = topLeft ? 1.0f : 0.62f;
  } else {
    const float fu = (px - bevel) / (size - 2 * bevel), fv = (py - bevel) / (size - 2 * bevel);
    v = 0.9f - 0.08f * fv;
    if (motif > 0) v *= 1 - 0.42f * Motif(motif, fu, fv);
  }
  return Grey(v);
}

// --- named sprites ----------------------------------------------------------------------

Image SkinSprite(int id) {
  return Render(128, 128, [id](float x, float y) { return BevelTile(x, y, 128, id); });
}

Image CellPanel() {
  return Render(128, 128, [](float x, float y) {
    const float e = SdRoundBox(x - 64, y - 64, 61, 61, 12);
    if (e > 0) return Rgba{};
    const float v = e > -4 ? 0.75f : 0.95f - 0.1f * (y / 128.0f);
    return Grey(v);
  });
}

Image PlacementMask() {
  return Render(128, 128, [](float x, float y) {
    const float e = SdRoundBox(x - 64, y - 64, 60, 60, 14);
    if (e > 0) return Rgba{};
    if (e > -8) return Grey(1, 1);
    return Grey(1, 0.3f);
  });
}

Image RoundedFill(int w, int h, float radius, float rim, float rimShade) {
  return Render(w, h, [=](float x, float y) {
    const float e = SdRoundBox(x - w / 2.0f, y - h / 2.0f, w / 2.0f - 1, h / 2.0f - 1, radius);
    if (e > 0) return Rgba{};
    if (e > -rim) return Grey(rimShade);
    return Grey(1.0f - 0.08f * (y / h));
  });
}

Image BorderLine() {
  return Render(256, 16, [](float, float y) {
    const float d = std::fabs(y - 8) / 8;
    return Grey(1, d < 0.3f ? 1.0f : std::max(0.0f, 1 - (d - 0.3f) / 0.7f));
  });
}

Image SoftDot(int size, float core) {
  return Render(size, size, [=](float x, float y) {
    const float h = size / 2.0f;
    const float r = std::sqrt((x - h) * (x - h) + (y - h) * (y - h)) / h;
    if (r >= 1) return Rgba{};
    const float a = r < core ? 1.0f : std::pow(1 - (r - core) / (1 - core), 2.0f);
    return Grey(1, a);
  });
}

Image Disc(int size, float rimShade) {
  return Render(size, size, [=](float x, float y) {
    const float h = size / 2.0f;
    const float r = std::sqrt((x - h) * (x - h) + (y - h) * (y - h));
    if (r > h - 1) return Rgba{};
    if (r > h - 1 - size * 0.06f) return Grey(rimShade);
    return Grey(1.0f - 0.12f * (y / size));
  });
}

Image Banner(int w, int h, const std::string& word) {
  return Render(w, h, [=](float x, float y) {
    const float e = SdRoundBox(x - w / 2.0f, y - h / 2.0f, w / 2.0f - 2, h / 2.0f - 2, 18);
    if (e > 0) return Rgba{};
    if (e > -6) return Grey(0.55f);
    const float cell = std::min((w - 24.0f) / (6.0f * word.size()), 10.0f);
    if (TextInk(word, x, y, w / 2.0f, h / 2.0f, cell)) return Grey(0.12f);
    return Grey(1.0f);
  });
}

Image ClockFace() {
  return Render(256, 256, [](float x, float y) {
    const float dx = x - 128, dy = y - 128;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > 126) return Rgba{};
    if (r > 116) return Grey(0.3f);
    const float th = std::atan2(dy, dx);
    const float k = std::fabs(Frac(th / (2 * kPi) * 12 + 0.5f) - 0.5f) * (2 * kPi / 12) * r;
    if (r > 92 && r < 110 && k < 3.5f) return Grey(0.25f);
    return Grey(0.97f);
  });
}

Image ClockHand() {
  return Render(256, 256, [](float x, float y) {
    if (SdSegment(x, y, 128, 128, 128, 30) < 6) return Grey(0.15f);
    const float dx = x - 128, dy = y - 128;
    if (dx * dx + dy * dy < 14 * 14) return Grey(0.15f);
    return Rgba{};
  });
}

Image TitleLogo() {
  return Render(512, 128, [](float x, float y) {
    const std::string word = "LINEFRONT";
    if (TextInk(word, x, y, 256, 64, 9)) return Grey(1);
    // A dark outline around the letters so the logo reads on any background.
    for (int k = 0; k < 8; ++k) {
      const float a = k * kPi / 4;
      if (TextInk(word, x + 3 * std::cos(a), y + 3 * std::sin(a), 256, 64, 9)) return Grey(0.1f);
    }
    return Rgba{};
  });
}

// The program's icon: two rows of the master's tiles over two of the guest's on a dark board.
Image AppIcon() {
  return Render(256, 256, [](float x, float y) {
    const float board = SdRoundBox(x - 128, y - 128, 124, 124, 40);
    if (board > 0) return Rgba{};
    const int col = static_cast<int>((x - 24) / 52), row = static_cast<int>((y - 24) / 52);
    if (x >= 24 && y >= 24 && col < 4 && row < 4) {
      const Rgba t = BevelTile(x - 24 - col * 52.0f, y - 24 - row * 52.0f, 52, 0);
      if (t.a > 0) {
        const Rgba tint = row < 2 ? Rgba{0.45f, 0.1f, 0.85f, 1} : Rgba{0.45f, 0.8f, 0.1f, 1};
        return Rgba{t.r * tint.r * 1.1f, t.g * tint.g * 1.1f, t.b * tint.b * 1.1f, 1};
      }
    }
    return Rgba{0.07f, 0.05f, 0.13f, 1};
  });
}

Image Gauge() {
  return Render(128, 32, [](float x, float y) {
    const float e = SdRoundBox(x - 64, y - 16, 63, 12, 12);
    if (e > 0) return Rgba{};
    return Grey(e > -2.5f ? 0.6f : 0.92f);
  });
}

Image DestroyEffect() {
  return Render(128, 128, [](float x, float y) {
    if (SdRoundBox(x - 64, y - 64, 58, 58, 8) > 0) return Rgba{};
    // Cracks from an off-centre point split the block into shards.
    const float cx = 58, cy = 70;
    const float th = std::atan2(y - cy, x - cx);
    const float k = Frac(th / (2 * kPi) * 7 + 0.03f * std::sin(std::hypot(x - cx, y - cy) * 0.15f));
    if (k < 0.05f) return Rgba{};
    const int shard = static_cast<int>(std::floor(th / (2 * kPi) * 7 + 7));
    return Grey(0.75f + 0.05f * static_cast<float>(shard % 5));
  });
}

Image PushedEffect() {
  return Render(128, 128, [](float x, float y) {
    const float px = x - 64, py = y - 64;
    for (float off : {-22.0f, 14.0f}) {
      const float d = std::min(SdSegment(px, py, -40, off + 28, 0, off - 12), SdSegment(px, py, 40, off + 28, 0, off - 12));
      if (d < 9) return Grey(1);
    }
    return Rgba{};
  });
}

Image Plain(int size) { return Render(size, size, [](float, float) { return Grey(1); }, 1); }

// --- sounds ---------------------------------------------------------------------------

constexpr int kRate = 44100;

struct Sound {
  std::vector<float> s;
  bool loop = false;  // tails wrap round to the start so the loop is seamless
  explicit Sound(float seconds, bool loops = false)
      : s(static_cast<size_t>(seconds * kRate)), loop(loops) {}
  void Add(long i, float v) {
    if (loop) { const long n = static_cast<long>(s.size()); i = ((i % n) + n) % n; }
    if (i >= 0 && i < static_cast<long>(s.size())) s[static_cast<size_t>(i)] += v;
  }
};

enum class Wave { Sine, Triangle, Square, Bell };

float Osc(Wave w, float phase) {
  const float p = Frac(phase);
  switch (w) {
    case Wave::Sine: return std::sin(2 * kPi * p);
    case Wave::Triangle: return 4 * std::fabs(p - 0.5f) - 1;
    case Wave::Square: return p < 0.5f ? 0.6f : -0.6f;
    case Wave::Bell: return std::sin(2 * kPi * p) + 0.4f * std::sin(2 * kPi * p * 2.76f) + 0.2f * std::sin(2 * kPi * p * 5.4f);
  }
  return 0;
}

// A note with a short attack and an exponential decay; the frequency may glide.
void Note(Sound& snd, float start, float dur, float freq, float amp, Wave w = Wave::Sine,
          float decay = 6, float freqEnd = 0) {
  const long n = static_cast<long>(dur * kRate), s0 = static_cast<long>(start * kRate);
  float phase = 0;
  for (long i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kRate;
    const float f = freqEnd > 0 ? freq + (freqEnd - freq) * (t / dur) : freq;
    phase += f / kRate;
    const float attack = std::min(1.0f, t / 0.004f);
    const float release = std::min(1.0f, (dur - t) / 0.01f);
    snd.Add(s0 + i, amp * attack * release * std::exp(-decay * t) * Osc(w, phase));
  }
}

void Noise(Sound& snd, float start, float dur, float amp, float decay, uint32_t seed, float lowpass = 1) {
  Lcg rng(seed);
  const long n = static_cast<long>(dur * kRate), s0 = static_cast<long>(start * kRate);
  float lp = 0;
  for (long i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kRate;
    lp += lowpass * ((rng.Unit() * 2 - 1) - lp);
    const float release = std::min(1.0f, (dur - t) / 0.01f);
    snd.Add(s0 + i, amp * release * std::exp(-decay * t) * lp);
  }
}

float Midi(int n) { return 440.0f * std::pow(2.0f, (n - 69) / 12.0f); }

bool WriteWav(const std::string& path, const Sound& snd) {
  float peak = 0;
  for (float v : snd.s) peak = std::max(peak, std::fabs(v));
  const float gain = peak > 0.9f ? 0.9f / peak : 1.0f;
  std::vector<uint8_t> d;
  auto le32 = [&](uint32_t x) { for (int k = 0; k < 4; ++k) d.push_back(static_cast<uint8_t>(x >> (8 * k))); };
  auto le16 = [&](uint16_t x) { d.push_back(static_cast<uint8_t>(x)); d.push_back(static_cast<uint8_t>(x >> 8)); };
  const uint32_t bytes = static_cast<uint32_t>(snd.s.size() * 2);
  d.insert(d.end(), {'R', 'I', 'F', 'F'}); le32(36 + bytes);
  d.insert(d.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le32(16); le16(1); le16(1); le32(kRate); le32(kRate * 2); le16(2); le16(16);
  d.insert(d.end(), {'d', 'a', 't', 'a'}); le32(bytes);
  for (float v : snd.s) le16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v * gain, -1.0f, 1.0f) * 32767))));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(d.data(), 1, d.size(), f) == d.size();
  return std::fclose(f) == 0 && ok;
}

Sound SePlaced() {
  Sound s(0.2f);
  Note(s, 0, 0.2f, 180, 0.7f, Wave::Sine, 22, 120);
  Noise(s, 0, 0.03f, 0.3f, 80, 1, 0.5f);
  return s;
}

Sound SeMatchFound() {
  Sound s(0.7f);
  const int notes[] = {72, 76, 79, 84};
  for (int i = 0; i < 4; ++i) Note(s, 0.09f * i, 0.7f - 0.09f * i, Midi(notes[i]), 0.35f, Wave::Triangle, 5);
  return s;
}

Sound SeWin() {
  Sound s(1.4f);
  const int notes[] = {67, 72, 76, 79};
  for (int i = 0; i < 4; ++i) Note(s, 0.12f * i, 0.3f, Midi(notes[i]), 0.3f, Wave::Square, 4);
  for (int n : {72, 76, 79, 84}) Note(s, 0.5f, 0.9f, Midi(n), 0.2f, Wave::Triangle, 2.5f);
  return s;
}

Sound SeLose() {
  Sound s(1.2f);
  const int notes[] = {69, 67, 64, 60};
  for (int i = 0; i < 4; ++i) Note(s, 0.2f * i, 0.5f, Midi(notes[i]), 0.35f, Wave::Triangle, 3);
  Note(s, 0.8f, 0.4f, Midi(48), 0.3f, Wave::Sine, 4);
  return s;
}

Sound SeLineBanner() {
  Sound s(0.6f);
  Note(s, 0, 0.6f, 1318.5f, 0.35f, Wave::Bell, 6);
  Note(s, 0.05f, 0.55f, 1975.5f, 0.2f, Wave::Bell, 7);
  return s;
}

Sound SeDestroyed() {
  Sound s(0.35f);
  Noise(s, 0, 0.35f, 0.6f, 12, 5, 0.25f);
  Note(s, 0, 0.25f, 600, 0.3f, Wave::Triangle, 14, 150);
  return s;
}

Sound SeTap(int column) {
  const int scale[] = {72, 74, 76, 79, 81, 84, 86, 88};  // pentatonic, left to right
  Sound s(0.3f);
  Note(s, 0, 0.3f, Midi(scale[column]), 0.45f, Wave::Triangle, 14);
  Note(s, 0, 0.3f, Midi(scale[column] + 12), 0.1f, Wave::Sine, 20);
  return s;
}

Sound SeButton() {
  Sound s(0.09f);
  Note(s, 0, 0.09f, 880, 0.4f, Wave::Triangle, 30, 1100);
  return s;
}

// Two low, short, slightly sour notes: "not there".
Sound SeReject() {
  Sound s(0.22f);
  Note(s, 0, 0.09f, 196, 0.35f, Wave::Triangle, 25);
  Note(s, 0.1f, 0.11f, 185, 0.35f, Wave::Triangle, 25);
  return s;
}

Sound SeGacha() {
  Sound s(1.1f);
  for (int i = 0; i < 14; ++i) Noise(s, 0.07f * i, 0.06f, 0.35f, 40, 100 + i, 0.6f);
  Note(s, 0, 1.1f, 220, 0.2f, Wave::Triangle, 0.5f, 660);
  return s;
}

Sound SeGachaGet() {
  Sound s(1.2f);
  const int notes[] = {84, 88, 91, 96, 91, 96};
  for (int i = 0; i < 6; ++i) Note(s, 0.06f * i, 1.2f - 0.06f * i, Midi(notes[i]), 0.22f, Wave::Bell, 4);
  return s;
}

// Four bars at 120 beats a minute (8 s); notes that ring past the end wrap to
// the start, so the loop has no seam.
Sound BgmTitle() {
  Sound s(8.0f, true);
  const float beat = 0.5f;
  const int roots[4] = {48, 45, 41, 43};  // C, A minor, F, G
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int melody[32] = {76, 79, 81, 79, 76, 74, 72, 74, 76, 72, 69, 72, 76, 74, 72, 69,
                          72, 69, 65, 69, 72, 74, 76, 72, 74, 71, 67, 71, 74, 76, 79, 74};
  for (int bar = 0; bar < 4; ++bar) {
    const float t0 = bar * 4 * beat;
    for (int k = 0; k < 8; ++k) Note(s, t0 + k * beat / 2, beat / 2, Midi(roots[bar]), 0.28f, Wave::Triangle, 5);
    for (int k = 0; k < 4; ++k)
      for (int n : chords[bar]) Note(s, t0 + k * beat, beat * 0.9f, Midi(n), 0.06f, Wave::Sine, 3);
    for (int k = 0; k < 8; ++k) {
      Note(s, t0 + k * beat / 2, beat * 0.7f, Midi(melody[bar * 8 + k]), 0.16f, Wave::Square, 5);
      Noise(s, t0 + k * beat / 2 + beat / 4, 0.05f, 0.08f, 60, 1000 + bar * 8 + k, 0.9f);
    }
    for (int k = 0; k < 4; k += 2) Note(s, t0 + k * beat, 0.2f, 90, 0.5f, Wave::Sine, 25, 45);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  int failures = 0;
  auto png = [&](std::string_view name, const Image& img) {
    const std::string path = (out / (std::string(name) + ".png")).string();
    if (!WritePng(path, img)) { std::fprintf(stderr, "gen_assets: cannot write %s\n", path.c_str()); ++failures; }
  };
  auto wav = [&](std::string_view name, const Sound& snd) {
    const std::string path = (out / (std::string(name) + ".wav")).string();
    if (!WriteWav(path, snd)) { std::fprintf(stderr, "gen_assets: cannot write %s\n", path.c_str()); ++failures; }
  };
  namespace a = lf::assets;
  for (int i = 0; i < a::kPanelSkinCount; ++i) png(a::kPanelSkins[static_cast<size_t>(i)], SkinSprite(i));
  png(a::kCellPanel, CellPanel());
  png(a::kPlacementMask, PlacementMask());
  png(a::kTerritory, RoundedFill(64, 64, 14, 0, 1));
  png(a::kBorderLine, BorderLine());
  png(a::kGridPoint, SoftDot(32, 0.45f));
  png(a::kGridLight, SoftDot(64, 0.0f));
  png(a::kHandSquare, Render(128, 128, [](float x, float y) { return BevelTile(x, y, 128, 0); }));
  png(a::kBlock, Render(128, 128, [](float x, float y) {
    Rgba base = BevelTile(x, y, 128, 0);
    // A soft gloss band across the top half.
    const float g = (y > 14 && y < 52 && base.a > 0) ? 0.18f * (1 - std::fabs(y - 33) / 19) : 0;
    return Over(base, Grey(1, g));
  }));
  png(a::kButton, RoundedFill(128, 128, 30, 5, 0.7f));
  png(a::kButtonRound, Disc(128, 0.7f));
  png(a::kPopupFrame, RoundedFill(128, 128, 24, 7, 0.45f));
  png(a::kBannerMyTurn, Banner(216, 156, "YOUR TURN"));
  png(a::kBannerEnemyTurn, Banner(240, 156, "ENEMY TURN"));
  png(a::kClockFace, ClockFace());
  png(a::kClockHand, ClockHand());
  png(a::kParticle, SoftDot(32, 0.2f));
  png(a::kWhite, Plain(8));
  png(a::kPatternStripes, Render(128, 128, [](float x, float y) {
        // Diagonal bands, 16 px apart; dark, so they read on any tint.
        const float d = std::fmod(x + y, 32.0f);
        return d < 11 ? Grey(0, 0.55f) : Grey(0, 0);
      }));
  png(a::kPatternDots, Render(128, 128, [](float x, float y) {
        const float cx = std::fmod(x, 32.0f) - 16, cy = std::fmod(y, 32.0f) - 16;
        return cx * cx + cy * cy < 36 ? Grey(0, 0.6f) : Grey(0, 0);
      }));
  png(a::kLogoTile, Render(128, 128, [](float x, float y) { return BevelTile(x, y, 128, 8); }));
  png(a::kTitleLogo, TitleLogo());
  png(a::kGauge, Gauge());
  png(a::kKnob, Disc(64, 0.55f));
  png(a::kDestroyEffect, DestroyEffect());
  png(a::kPushedEffect, PushedEffect());
  png(a::kAppIcon, AppIcon());

  wav(a::kSoundEffects[0], SePlaced());
  wav(a::kSoundEffects[1], SeMatchFound());
  wav(a::kSoundEffects[2], SeWin());
  wav(a::kSoundEffects[3], SeLose());
  wav(a::kSoundEffects[4], SeLineBanner());
  wav(a::kSoundEffects[5], SeDestroyed());
  for (int c = 0; c < 8; ++c) wav(a::kSoundEffects[static_cast<size_t>(6 + c)], SeTap(c));
  wav(a::kSeButton, SeButton());
  wav(a::kSeGacha, SeGacha());
  wav(a::kSeGachaGet, SeGachaGet());
  wav(a::kBgmTitle, BgmTitle());
  wav(a::kSeReject, SeReject());
  return failures == 0 ? 0 : 1;
}
