// The panel skins' motifs (one recipe a skin) and the bevelled tile they are pressed into.
#include "Skins.h"

namespace gen {

// Turns a skin number and a position on a tile into a grey colour. BevelTile sorts a pixel into
// outside, outline, bevel or face, and on the face darkens the grey by the ink Motif reports
// there. Motif answers with a hard 0 or 1 except in cases 31 and 34, so smooth edges come from
// Render averaging several samples a pixel. Neither function keeps state, so the result depends on
// the arguments alone and calls may come in any order. An id without a case gives no ink.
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
      // The added turns keep fmod's operand positive, since th goes down to -pi and fmod keeps the
      // sign. k is then the angle from the nearest point's axis, -pi/5 to pi/5. Straight up, k is
      // 0 and the star reaches 0.4; midway between points it reaches about 0.22.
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
      // Rows of hexagon centres lie 0.866 of a column apart, so v is stretched by 1.1547 to give
      // whole row numbers; the 0.75 below (0.866 squared) undoes that when measuring distance.
      float hx = u * s, hy = v * s * 1.1547f;
      float best = 1e9f, second = 1e9f;
      for (int j = -1; j <= int(hy) + 1; ++j)
        for (int i = -1; i <= int(hx) + 1; ++i) {
          // For the row above the face j % 2 is -1, still non-zero, so that odd row is shifted as
          // well.
          const float cx = i + (j % 2 ? 0.5f : 0.0f), cy = static_cast<float>(j);
          const float d = (hx - cx) * (hx - cx) + (hy - cy) * (hy - cy) * 0.75f;
          if (d < best) { second = best; best = d; } else if (d < second) second = d;
        }
      // Where the two nearest centres are almost equally far, the point lies on a border between
      // cells.
      return b(std::sqrt(second) - std::sqrt(best) < 0.12f);
    }
    case 18: { float a = Frac(u * 4) - 0.5f, c = Frac(v * 4); return b(c > 0.15f && std::fabs(a) < (c - 0.15f) * 0.55f); }
    case 19: return b(r < 0.45f && Frac(th / (2 * kPi) + r * 4) < 0.4f);
    // u - v can be negative; Frac rounds down, so -0.2 gives 0.8 and the stripes carry on evenly
    // across zero.
    case 20: return b(Frac((u + v) * 5) < 0.18f || Frac((u - v) * 5) < 0.18f);
    case 21: return b(Frac(u * 4) > 0.2f && Frac(u * 4) < 0.55f && Frac(v * 4) > 0.2f && Frac(v * 4) < 0.55f);
    // A crescent: a disc of radius 0.36 less a disc of radius about 0.29 shifted right and up.
    case 22: { float dx = x - 0.11f, dy = y - 0.07f; return b(r < 0.36f && dx * dx + dy * dy > 0.085f); }
    // The absolute cosine of 2.5 th repeats every 72 degrees, which makes five petals reaching
    // from 0.14 to 0.38.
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
      // One hash a cell picks its traces: bit 0 a horizontal one, bit 1 a vertical one. A hash
      // ending in binary 01 draws just the horizontal; the round pad is drawn regardless.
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
    // The stripes' weights add up, so a crossing would give 1.2 and is capped at 1.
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
  // Negative inside the tile. The box stops 2 pixels short of the image's border; at size 128 it
  // spans 2 to 126 with corners of radius 10.24.
  const float edge = SdRoundBox(x, y, half - 2, half - 2, size * 0.08f);
  if (edge > 0) return {};
  const float bevel = size * 0.085f;
  const float inset = -edge;
  float v;
  if (inset < 1.5f) v = 0.35f;  // outline
  else if (inset < bevel) {
    // The tile's diagonals divide the bevel into four sides; a point exactly on a diagonal takes
    // the darker value.
    const bool topLeft = (y < 0 && -y > std::fabs(x)) || (x < 0 && -x > std::fabs(y));
    v = topLeft ? 1.0f : 0.62f;
  } else {
    // At size 128 the bevel is 10.88 wide but counted from the box's edge at 2, so the face starts
    // at 12.88 and fu runs from about 0.02 to 0.98, inside Motif's range.
    const float fu = (px - bevel) / (size - 2 * bevel), fv = (py - bevel) / (size - 2 * bevel);
    v = 0.9f - 0.08f * fv;
    if (motif > 0) v *= 1 - 0.42f * Motif(motif, fu, fv);
  }
  return Grey(v);
}

}  // namespace gen
