// gen_assets OUTDIR: draws every sprite and synthesises every sound the game
// uses, deterministically (same bytes on every run), into OUTDIR as
// <name>.png (RGBA, deflate-compressed) and <name>.wav (16-bit PCM mono).
// The names are the ones in platform/AssetNames.h.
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
#include "gen_assets/Draw.h"
#include "gen_assets/Skins.h"
#include "gen_assets/Sounds.h"

namespace {

using namespace gen;

// --- PNG through libpng (deflate-compressed, same bytes on every run) ----------------

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Flattens the float pixels to four bytes each, in the order of img.px, and hands the buffer to
// libpng's simplified writer. On failure it prints libpng's message and returns false; the caller
// counts it and carries on.
bool WritePng(const std::string& path, const Image& img) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(img.h) * img.w * 4);
  for (const Rgba& p : img.px) {
    // Fully transparent texels keep no colour, so filtering never bleeds odd hues.
    const bool clear = ToByte(p.a) == 0;
    // The test uses the rounded alpha byte: an alpha of 0.001 becomes 0.255, rounds to 0 and drops
    // the colour too.
    rgba.push_back(clear ? 0 : ToByte(p.r)); rgba.push_back(clear ? 0 : ToByte(p.g));
    rgba.push_back(clear ? 0 : ToByte(p.b)); rgba.push_back(ToByte(p.a));
  }
  png_image image{};
  // libpng checks this field, so it must be set before the write call; the rest of the struct
  // starts zeroed.
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.w);
  image.height = static_cast<png_uint_32>(img.h);
  image.format = PNG_FORMAT_RGBA;
  // The zeros ask for no conversion to 8 bits and for a row stride worked out from the width;
  // there is no colour map.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "gen_assets: %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

// --- a 5 x 7 pixel font for the few words on the banners and the logo ----------------

const char* Glyph(char c) {
  // Each glyph is one string of 35 characters, seven rows of five joined by the compiler, and
  // TextInk reads it as row * 5 + column. A new word needs its letters added here; a space or
  // unknown letter gives null and leaves a blank cell.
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
  // A letter takes six cells, five for ink and one for the gap, and the gap after the last letter
  // is taken off. LINEFRONT with cells of 9 is 9 * 54 - 9 = 477 pixels wide, so centred on 256 it
  // starts at 17.5.
  const float adv = 6 * cell;
  const float width = adv * static_cast<float>(text.size()) - cell;
  const float left = cx - width / 2, top = cy - 3.5f * cell;
  // Floor, and not a plain cast, sends a point just left of the text to column -1; a cast would
  // round it into column 0.
  const int col = static_cast<int>(std::floor((x - left) / cell));
  const int row = static_cast<int>(std::floor((y - top) / cell));
  if (col < 0 || row < 0 || row >= 7) return false;
  const size_t ch = static_cast<size_t>(col / 6);
  // The sixth column of each letter is the gap, and leaving here also keeps the glyph index within
  // its row.
  if (ch >= text.size() || col % 6 == 5) return false;
  const char* g = Glyph(text[ch]);
  return g && g[row * 5 + col % 6] == '#';
}

// --- named sprites ----------------------------------------------------------------------

Image SkinSprite(int id) {
  return Render(128, 128, [id](float x, float y) { return BevelTile(x, y, 128, id); });
}

Image CellPanel() {
  return Render(128, 128, [](float x, float y) {
    // The distance is negative inside the box and positive outside, the convention the shapes
    // below share. Here the outer 4 pixels form a darker rim, and the inside fades from about 0.95
    // at the top to 0.85 at the bottom.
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
    // An opaque white frame 8 pixels wide around a fill of 30% alpha, so what lies beneath shows
    // through.
    if (e > -8) return Grey(1, 1);
    return Grey(1, 0.3f);
  });
}

Image RoundedFill(int w, int h, float radius, float rim, float rimShade) {
  return Render(w, h, [=](float x, float y) {
    const float e = SdRoundBox(x - w / 2.0f, y - h / 2.0f, w / 2.0f - 1, h / 2.0f - 1, radius);
    if (e > 0) return Rgba{};
    // A rim of 0 draws no rim, because points with e above 0 have already returned; rimShade then
    // has no effect.
    if (e > -rim) return Grey(rimShade);
    return Grey(1.0f - 0.08f * (y / h));
  });
}

Image BorderLine() {
  return Render(256, 16, [](float, float y) {
    // d runs from 0 on the middle line to 1 at the edges, and x is not used, so the columns are
    // alike. The line is solid to 0.3 and then fades: at y = 2, d is 0.75 and the alpha about
    // 0.36.
    const float d = std::fabs(y - 8) / 8;
    return Grey(1, d < 0.3f ? 1.0f : std::max(0.0f, 1 - (d - 0.3f) / 0.7f));
  });
}

Image SoftDot(int size, float core) {
  return Render(size, size, [=](float x, float y) {
    const float h = size / 2.0f;
    const float r = std::sqrt((x - h) * (x - h) + (y - h) * (y - h)) / h;
    if (r >= 1) return Rgba{};
    // Solid inside the core, then a squared fall to 0 at the edge. With a core of 0.45, a point at
    // r = 0.725 is halfway out and gets 0.5 squared, or 0.25. A core of 0 fades from the centre
    // on.
    const float a = r < core ? 1.0f : std::pow(1 - (r - core) / (1 - core), 2.0f);
    return Grey(1, a);
  });
}

Image Disc(int size, float rimShade) {
  return Render(size, size, [=](float x, float y) {
    const float h = size / 2.0f;
    const float r = std::sqrt((x - h) * (x - h) + (y - h) * (y - h));
    if (r > h - 1) return Rgba{};
    // The rim scales with the sprite: 6% of 128 is about 7.7 pixels.
    if (r > h - 1 - size * 0.06f) return Grey(rimShade);
    return Grey(1.0f - 0.12f * (y / size));
  });
}

Image Banner(int w, int h, const std::string& word) {
  return Render(w, h, [=](float x, float y) {
    const float e = SdRoundBox(x - w / 2.0f, y - h / 2.0f, w / 2.0f - 2, h / 2.0f - 2, 18);
    if (e > 0) return Rgba{};
    if (e > -6) return Grey(0.55f);
    // Fits the word into the width less 24 pixels, with cells of at most 10. YOUR TURN on 216
    // pixels gives 192 / 54, about 3.6.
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
    // Measures how far the point lies from the nearest of twelve evenly spaced directions.
    // Multiplying by r turns the angle into pixels along the arc, so the ticks keep the same
    // width, about 7 pixels, over their whole length.
    const float k = std::fabs(Frac(th / (2 * kPi) * 12 + 0.5f) - 0.5f) * (2 * kPi / 12) * r;
    if (r > 92 && r < 110 && k < 3.5f) return Grey(0.25f);
    return Grey(0.97f);
  });
}

Image ClockHand() {
  return Render(256, 256, [](float x, float y) {
    // Points straight up from the centre of a canvas the same size as the face, so the two line up
    // and the hand can turn about its middle. Its line ends 98 pixels out, among the ticks.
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
      // Tries eight points on a circle of 3 pixels; ink at one of them makes this pixel outline.
      // The letter test comes first, so the outline never covers a letter.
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
    // Four tiles of 52 pixels span 24 to 232. The cast rounds towards zero, so a point just before
    // 24 would also land in column 0; the x and y tests below shut it out. At x = 100 the column
    // is 1, and the tile sees x = 24.
    const int col = static_cast<int>((x - 24) / 52), row = static_cast<int>((y - 24) / 52);
    if (x >= 24 && y >= 24 && col < 4 && row < 4) {
      const Rgba t = BevelTile(x - 24 - col * 52.0f, y - 24 - row * 52.0f, 52, 0);
      // Where the tile is transparent, the dark board shows through.
      if (t.a > 0) {
        const Rgba tint = row < 2 ? Rgba{0.45f, 0.1f, 0.85f, 1} : Rgba{0.45f, 0.8f, 0.1f, 1};
        // The largest tint, 0.85, times 1.1 is 0.935, so a tile shade of up to 1 stays in range.
        return Rgba{t.r * tint.r * 1.1f, t.g * tint.g * 1.1f, t.b * tint.b * 1.1f, 1};
      }
    }
    return Rgba{0.07f, 0.05f, 0.13f, 1};
  });
}

Image Gauge() {
  return Render(128, 32, [](float x, float y) {
    // The corner radius equals half the bar's height, which makes the ends round.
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
    // Splits the turn into seven sectors and leaves the first 5% of each transparent as the crack.
    // The sine of the distance shifts that edge, so the cracks bend.
    const float k = Frac(th / (2 * kPi) * 7 + 0.03f * std::sin(std::hypot(x - cx, y - cy) * 0.15f));
    if (k < 0.05f) return Rgba{};
    // The angle term runs from -3.5 to 3.5. Adding 7 keeps the shard number positive, so the
    // remainder is 0 to 4 and the shade 0.75 to 0.95.
    const int shard = static_cast<int>(std::floor(th / (2 * kPi) * 7 + 7));
    return Grey(0.75f + 0.05f * static_cast<float>(shard % 5));
  });
}

Image PushedEffect() {
  return Render(128, 128, [](float x, float y) {
    const float px = x - 64, py = y - 64;
    // Draws two chevrons, one above the other, each made of two strokes that meet at the top
    // centre. For an offset of 14 the tip is at y = 2 and the feet at y = 42, measured from the
    // middle.
    for (float off : {-22.0f, 14.0f}) {
      const float d = std::min(SdSegment(px, py, -40, off + 28, 0, off - 12), SdSegment(px, py, 40, off + 28, 0, off - 12));
      if (d < 9) return Grey(1);
    }
    return Rgba{};
  });
}

Image Plain(int size) { return Render(size, size, [](float, float) { return Grey(1); }, 1); }

}  // namespace

// Exits with 2 when the directory is missing from the command line, 1 when a file could not be
// written and 0 otherwise. A failed file does not stop the others.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  // The error code keeps this call from throwing. If the directory cannot be made, the writes into
  // it fail and are counted.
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
  // The position in the name table is also the tile style, so reordering the names changes which
  // picture each one gets.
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
    // The gloss is strongest at y = 33, with an alpha of 0.18, and falls to 0 at 14 and 52. The
    // alpha test above keeps it off the transparent corners.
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
        // Along a row, 11 of every 32 pixels are dark. Since 128 is a multiple of 32, the pattern
        // joins up at the edges when repeated.
        return d < 11 ? Grey(0, 0.55f) : Grey(0, 0);
      }));
  png(a::kPatternDots, Render(128, 128, [](float x, float y) {
        // Moves the point into its own 32-pixel cell, measured from the cell's middle, which gives
        // a 4 by 4 grid of dots of radius 6.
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
  // Slots 6 to 13 hold the eight tap sounds, following the six single effects above.
  for (int c = 0; c < 8; ++c) wav(a::kSoundEffects[static_cast<size_t>(6 + c)], SeTap(c));
  wav(a::kSeButton, SeButton());
  wav(a::kSeGacha, SeGacha());
  wav(a::kSeGachaGet, SeGachaGet());
  wav(a::kBgmTitle, BgmTitle());
  wav(a::kSeReject, SeReject());
  return failures == 0 ? 0 : 1;
}
