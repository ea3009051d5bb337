// The asset generators' drawing kit: a deterministic random source, RGBA
// images drawn by a shader function (supersampled), compositing and the
// signed distances the sprites are cut from. Header only, for gen_assets'
// files, e.g.
//   gen::Image dot = gen::Render(32, 32, [](float x, float y) { return gen::Grey(1, x < 16 ? 1 : 0); });
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace gen {

constexpr float kPi = 3.14159265358979f;

// --- a tiny deterministic random source ------------------------------------------

struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  uint32_t Next() { s = s * 1664525u + 1013904223u; return s; }
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }  // [0, 1)
};

inline uint32_t Hash(int x, int y, int seed) {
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
inline Image Render(int w, int h, const Shader& f, int ss = 4) {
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

inline Rgba Over(Rgba dst, Rgba src) {
  const float a = src.a + dst.a * (1 - src.a);
  if (a <= 0) return {};
  auto mix = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), a};
}

inline Rgba Grey(float v, float a = 1) { return {v, v, v, a}; }

inline float SdRoundBox(float x, float y, float hx, float hy, float r) {
  const float qx = std::fabs(x) - hx + r, qy = std::fabs(y) - hy + r;
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

inline float SdSegment(float px, float py, float ax, float ay, float bx, float by) {
  const float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
  const float h = std::clamp((pax * bax + pay * bay) / (bax * bax + bay * bay), 0.0f, 1.0f);
  const float dx = pax - bax * h, dy = pay - bay * h;
  return std::sqrt(dx * dx + dy * dy);
}

inline bool InPolygon(float x, float y, const std::vector<std::array<float, 2>>& p) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i][1] > y) != (p[j][1] > y) &&
        x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0])
      in = !in;
  }
  return in;
}

inline float Frac(float v) { return v - std::floor(v); }

}  // namespace gen
