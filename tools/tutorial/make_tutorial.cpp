// make_tutorial OUT_DIR
// Renders the game's two bundled clips into OUT_DIR:
//   tutorial.mp4  the first-run tutorial (576 x 1024, 27 s): a scripted demonstration of the rules
//                 (a piece dragged onto row 0, a row cleared, a row of territory
//                 captured, the turn clock, what wins)
//   house_ad.mp4  the house advert shown after matches (576 x 1024, 10 s)
// Frames are drawn in software (captions through SDL_ttf and a face found by
// fontconfig) and encoded with H.264 (MPEG-4 part 2 when x264 is missing).
#include "../ClipEncoder.h"
extern "C" {
#include <libswscale/swscale.h>
}
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Paints two clips frame by frame on a software canvas and encodes them. For each frame Encode
// calls a draw function with the time in seconds, then turns the float canvas into 8-bit RGB and
// that into YUV for the encoder. The tutorial picks the scene covering that time, and the scene
// rebuilds its board from its own progress, so a frame never depends on the one before. The
// caption cache is shared by both clips: Captions must be open before the first frame and outlive
// both encodes.
constexpr int kW = 576, kH = 1024, kFps = 30;  // widths of 64 px multiples keep every scaler path in bounds

struct Rgb { float r, g, b; };
constexpr Rgb kBack{0.07f, 0.05f, 0.13f};
constexpr Rgb kMine{0.42f, 0.12f, 0.80f};     // the player's side
constexpr Rgb kTheirs{0.42f, 0.74f, 0.12f};   // the opponent's side
constexpr Rgb kMineBlock{0.72f, 0.45f, 1.0f};
constexpr Rgb kTheirBlock{0.72f, 1.0f, 0.40f};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kGrid{0.85f, 0.85f, 0.95f};

float Clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }
// Eases from 0 to 1 with a flat start and end: 0.25 gives about 0.16, 0.5 gives 0.5. The clamp
// lets callers pass times before or after a movement, which then rests at its start or end.
float Smooth(float t) { t = Clamp01(t); return t * t * (3 - 2 * t); }
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// --- a software canvas (y down, RGB floats) ---------------------------------------

struct Canvas {
  // Row by row from the top, three floats a pixel.
  std::vector<float> px = std::vector<float>(static_cast<size_t>(kW) * kH * 3);
  void Clear(Rgb c) {
    for (size_t i = 0; i < px.size(); i += 3) { px[i] = c.r; px[i + 1] = c.g; px[i + 2] = c.b; }
  }
  // Pixels off the canvas are skipped, so shapes may hang over its edges without being clipped
  // first. The colour moves the fraction a of the way towards c, so later shapes cover earlier
  // ones.
  void Blend(int x, int y, Rgb c, float a) {
    if (x < 0 || y < 0 || x >= kW || y >= kH || a <= 0) return;
    float* p = &px[(static_cast<size_t>(y) * kW + x) * 3];
    a = Clamp01(a);
    p[0] += (c.r - p[0]) * a;
    p[1] += (c.g - p[1]) * a;
    p[2] += (c.b - p[2]) * a;
  }
  // A rectangle with rounded corners, antialiased at its edges.
  void Rect(float x, float y, float w, float h, Rgb c, float a = 1, float radius = 0) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const int x1 = static_cast<int>(std::ceil(x + w)), y1 = static_cast<int>(std::ceil(y + h));
    // A larger radius would make opposite corners overlap, so it stops at half the shorter side.
    radius = std::min(radius, std::min(w, h) * 0.5f);
    for (int py = y0; py < y1; ++py)
      for (int pxx = x0; pxx < x1; ++pxx) {
        const float cx = pxx + 0.5f, cy = py + 0.5f;
        // How far the pixel's centre lies beyond the inner rectangle that holds the corner
        // circles' centres; zero alongside a straight part, so d is a true distance there and
        // round the corners alike.
        const float dx = std::max({x + radius - cx, cx - (x + w - radius), 0.0f});
        const float dy = std::max({y + radius - cy, cy - (y + h - radius), 0.0f});
        const float d = std::sqrt(dx * dx + dy * dy) - radius;
        const float edge = std::min({cx - x, x + w - cx, cy - y, y + h - cy});
        // Coverage fades over one pixel centred on the edge. In a rectangle on whole pixels the
        // outermost centres lie 0.5 inside, giving full cover and a crisp edge.
        const float cover = radius > 0 ? Clamp01(0.5f - d) : Clamp01(edge + 0.5f);
        Blend(pxx, py, c, a * cover);
      }
  }
  // The stroke is centred on r: with r 70 and width 6 it is solid to 2.5 pixels either side and
  // gone at 3.5.
  void Ring(float cx, float cy, float r, float width, Rgb c, float a = 1) {
    for (int y = static_cast<int>(cy - r - 2); y <= cy + r + 2; ++y)
      for (int x = static_cast<int>(cx - r - 2); x <= cx + r + 2; ++x) {
        const float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r);
        Blend(x, y, c, a * Clamp01(width * 0.5f + 0.5f - d));
      }
  }
  void Disc(float cx, float cy, float r, Rgb c, float a = 1) {
    for (int y = static_cast<int>(cy - r - 2); y <= cy + r + 2; ++y)
      for (int x = static_cast<int>(cx - r - 2); x <= cx + r + 2; ++x)
        Blend(x, y, c, a * Clamp01(r + 0.5f - std::hypot(x + 0.5f - cx, y + 0.5f - cy)));
  }
  // Drawn as discs about a pixel apart, which gives round ends. The discs overlap, so an alpha
  // below 1 builds up to something denser than a.
  void Line(float x0, float y0, float x1, float y1, float width, Rgb c, float a = 1) {
    const float len = std::hypot(x1 - x0, y1 - y0);
    // The extra 1 keeps steps above zero, so a line of no length still divides cleanly and draws a
    // dot.
    const int steps = static_cast<int>(len) + 1;
    for (int i = 0; i <= steps; ++i) {
      const float t = static_cast<float>(i) / steps;
      Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width * 0.5f, c, a);
    }
  }
};

// --- captions -------------------------------------------------------------------

std::string FindFont(const char* pattern) {
  FcConfig* cfg = FcInitLoadConfigAndFonts();
  if (!cfg) return {};
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  // Fontconfig needs both substitutions done on the pattern before it is matched.
  FcConfigSubstitute(cfg, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res = FcResultNoMatch;
  FcPattern* m = FcFontMatch(cfg, p, &res);
  std::string file;
  FcChar8* f = nullptr;
  // The string belongs to the matched pattern, so it is copied before that pattern is destroyed.
  if (m && FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch) file = reinterpret_cast<char*>(f);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  FcConfigDestroy(cfg);
  return file;
}

// Renders text once for each size and wording and reuses the surface in later frames. The object
// owns its fonts and surfaces and frees them at the end, so it must not be copied: a copy would
// free them again.
class Captions {
 public:
  bool Open() {
    if (TTF_Init() != 0) return false;
    file_ = FindFont("DejaVu Sans:bold");
    // Fontconfig may answer the first pattern with another face, so this second try matters when
    // no file came back at all.
    if (file_.empty()) file_ = FindFont("sans-serif");
    return !file_.empty();
  }
  ~Captions() {
    // Fonts have to be closed while SDL_ttf is still running, hence before TTF_Quit.
    for (auto& [k, f] : fonts_) TTF_CloseFont(f);
    for (auto& [k, s] : cache_) SDL_FreeSurface(s);
    if (TTF_WasInit()) TTF_Quit();
  }
  // Draws text centred on cx at top y; returns its height.
  int Draw(Canvas& c, const std::string& text, int size, float cx, float y, Rgb col, float a = 1) {
    SDL_Surface* s = Render(text, size);
    if (!s) return 0;
    const int x0 = static_cast<int>(cx - s->w * 0.5f), y0 = static_cast<int>(y);
    const auto* pix = static_cast<const uint8_t*>(s->pixels);
    for (int yy = 0; yy < s->h; ++yy)
      for (int xx = 0; xx < s->w; ++xx) {
        // Rows are found through the pitch, counted in bytes, since a surface may pad its rows.
        const uint32_t v = reinterpret_cast<const uint32_t*>(pix + yy * s->pitch)[xx];
        uint8_t r, g, b, al;
        SDL_GetRGBA(v, s->format, &r, &g, &b, &al);
        // The surface holds white text, so its alpha alone serves as a mask and the colour comes
        // from col. One cached surface thus serves any colour or fade.
        c.Blend(x0 + xx, y0 + yy, col, a * al / 255.0f);
      }
    return s->h;
  }
  // Several lines, centred.
  void Lines(Canvas& c, const std::vector<std::string>& lines, int size, float cx, float y, Rgb col, float a = 1) {
    // Each line moves y down by its drawn height plus 15 percent of the size, 3.6 pixels at size
    // 24. A line that fails to render adds just that gap.
    for (const auto& l : lines) y += Draw(c, l, size, cx, y, col, a) + size * 0.15f;
  }

 private:
  // The cache keeps ownership of the surface, so callers must not free it. Null means that the
  // font or the text could not be rendered.
  SDL_Surface* Render(const std::string& text, int size) {
    const std::string key = std::to_string(size) + "|" + text;
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    // A reference into the map, so the font opened on the next line is stored for later texts of
    // this size.
    TTF_Font*& f = fonts_[size];
    if (!f) f = TTF_OpenFont(file_.c_str(), size);
    if (!f) return nullptr;
    SDL_Surface* raw = TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
    // Converting to one 32-bit format lets Draw read each pixel as a uint32_t.
    SDL_Surface* s = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    if (raw) SDL_FreeSurface(raw);
    // A failed render is stored as null too, so it is not tried again in later frames.
    cache_[key] = s;
    return s;
  }
  std::string file_;
  std::map<int, TTF_Font*> fonts_;
  std::map<std::string, SDL_Surface*> cache_;
};

// --- the board -------------------------------------------------------------------

constexpr float kCell = 52, kBoardX = (kW - 8 * kCell) / 2, kBoardY = 250;

// Screen rectangle of cell (row, col); row 0 is the player's edge, at the bottom.
float CellX(float col) { return kBoardX + col * kCell; }
// Rows count upwards while y runs down: row 0 starts at y 614 and row 7 at 250. Fractions are
// allowed.
float CellY(float row) { return kBoardY + (7 - row) * kCell; }

// The board as it stands in a single frame. Scenes build a new one each time and set what differs
// from an empty board split 4 to 4.
struct Board {
  std::array<std::array<int, 8>, 8> block{};  // 0 none, 1 mine, 2 theirs
  float mineRows = 4;                           // rows 0 .. mineRows-1 are mine (fractional while moving)
  std::array<float, 8> rowFlash{};              // 0 ... 1, a row being cleared

  // Layers go from back to front: ground, blocks, flashes, then the border and grid dots, which
  // stay visible over a flashing row.
  void Draw(Canvas& c) const {
    for (int r = 0; r < 8; ++r) {
      // With mineRows at 4.5, rows 0 to 3 give 1, row 4 gives 0.5 and the rows above give 0, so
      // the captured row changes colour gradually.
      const float own = Clamp01(mineRows - r);  // 1 mine, 0 theirs, between while the border moves
      const Rgb ground = Mix(kTheirs, kMine, own);
      for (int col = 0; col < 8; ++col) c.Rect(CellX(col) + 2, CellY(r) + 2, kCell - 4, kCell - 4, ground, 0.55f, 6);
    }
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 8; ++col)
        if (block[r][col]) Block(c, CellX(col), CellY(r), block[r][col] == 1 ? kMineBlock : kTheirBlock, 1);
    for (int r = 0; r < 8; ++r)
      if (rowFlash[r] > 0) c.Rect(CellX(0), CellY(r), 8 * kCell, kCell, kWhite, rowFlash[r] * 0.8f, 8);
    // The border between the two territories.
    const float by = kBoardY + (8 - mineRows) * kCell;
    c.Rect(kBoardX - 6, by - 2, 8 * kCell + 12, 4, kWhite, 0.9f, 2);
    for (int i = 0; i <= 8; ++i)
      for (int j = 0; j <= 8; ++j) c.Disc(kBoardX + j * kCell, kBoardY + i * kCell, 2.2f, kGrid, 0.6f);
  }
  static void Block(Canvas& c, float x, float y, Rgb col, float a) {
    c.Rect(x + 5, y + 5, kCell - 10, kCell - 10, col, a, 9);
    c.Rect(x + 11, y + 10, kCell - 22, 6, kWhite, a * 0.35f, 3);
  }
};

// A piece as cells relative to its reference cell.
using Shape = std::vector<std::pair<int, int>>;  // (drow, dcol)

// x and y are the top left corner of the reference cell. A positive drow goes up the screen,
// matching the board's rows. Sizes scale with cell, so the same code draws the small hand and the
// full-size piece.
void DrawPiece(Canvas& c, const Shape& s, float x, float y, float cell, Rgb col, float a = 1) {
  for (auto [dr, dc] : s) {
    const float px = x + dc * cell, py = y - dr * cell;
    c.Rect(px + cell * 0.1f, py + cell * 0.1f, cell * 0.8f, cell * 0.8f, col, a, cell * 0.18f);
  }
}

constexpr float kHandY = 780;
// Slots 0, 1 and 2 are centred at 128, 288 and 448.
float HandX(int i) { return kW * 0.5f + 160.0f * static_cast<float>(i - 1); }

// The slot given as hidden keeps its frame but loses its piece; -1 hides none.
void DrawHand(Canvas& c, const std::vector<Shape>& hand, int hidden, float alpha) {
  const float y = kHandY;
  for (size_t i = 0; i < hand.size(); ++i) {
    const float cx = HandX(static_cast<int>(i));
    c.Rect(cx - 62, y - 62, 124, 124, kWhite, 0.08f * alpha, 14);
    if (static_cast<int>(i) != hidden) DrawPiece(c, hand[i], cx - 14, y - 14, 28, kMineBlock, alpha);
  }
}

void DrawFinger(Canvas& c, float x, float y, float a) {
  c.Disc(x, y, 22, kWhite, 0.35f * a);
  c.Ring(x, y, 22, 3, kWhite, 0.9f * a);
}

void DrawClock(Canvas& c, float cx, float cy, float fractionLeft) {
  c.Disc(cx, cy, 70, {0.15f, 0.12f, 0.25f});
  c.Ring(cx, cy, 70, 6, kWhite);
  for (int i = 0; i < 12; ++i) {
    const float a = i * 3.14159265f / 6;
    c.Line(cx + std::sin(a) * 56, cy - std::cos(a) * 56, cx + std::sin(a) * 64, cy - std::cos(a) * 64, 3, kWhite);
  }
  // Sine for x and minus cosine for y start the hand at twelve o'clock and turn it clockwise: with
  // three quarters left the angle is a quarter turn, pointing at three.
  const float ang = (1 - fractionLeft) * 2 * 3.14159265f;
  c.Line(cx, cy, cx + std::sin(ang) * 50, cy - std::cos(ang) * 50, 6, {1, 0.4f, 0.5f});
  c.Disc(cx, cy, 7, kWhite);
}

// --- the tutorial script ------------------------------------------------------------

struct Scene {
  // The start belongs to the scene and the end to the next one, so scenes that meet never draw
  // together.
  float start, end;
  std::function<void(Canvas&, Captions&, float t, float local)> draw;  // local: 0 ... 1 through the scene
};

void Caption(Captions& cap, Canvas& c, const std::vector<std::string>& lines, float local) {
  // Fades in over the first sixth of the scene and out over the last, about 0.67 s each in a scene
  // of 4 s.
  const float a = Smooth(local * 6) * Smooth((1 - local) * 6);
  c.Rect(20, 60, kW - 40, 150, {0, 0, 0}, 0.35f * a, 18);
  cap.Lines(c, lines, 24, kW * 0.5f, 82, kWhite, a);
}

void Header(Captions& cap, Canvas& c, const std::string& step) { cap.Draw(c, step, 22, kW * 0.5f, 24, kGrid, 0.8f); }

// The reference cell, one to its right and one above it.
const Shape kCorner = {{0, 0}, {0, 1}, {1, 0}};
const Shape kBar2 = {{0, 0}, {0, 1}};
const Shape kSingle = {{0, 0}};
// Copies the three shapes when the program starts, so it must stay below them: globals in one file
// are initialised in order.
const std::vector<Shape> kHand = {kCorner, kBar2, kSingle};

// The finger dragging hand piece `slot` to column col of row 0, t of the way
// (growing from the hand's cell size to the board's).
void DragPiece(Canvas& c, const Shape& piece, int slot, int col, float t) {
  // Starts exactly where DrawHand puts the piece and ends at the board's cell size on the target
  // cell, so swapping between hand, drag and placed block shows no jump.
  const float hx = HandX(slot) - 14, hy = kHandY - 14, tx = CellX(col), ty = CellY(0);
  const float x = hx + (tx - hx) * t, y = hy + (ty - hy) * t, cell = 28 + (kCell - 28) * t;
  DrawPiece(c, piece, x, y, cell, kMineBlock, 0.95f);
  DrawFinger(c, x + cell * 0.5f, y + cell * 0.5f, 1);
}

// 0-3 s: title card.
void TitleCard(Canvas& c, Captions& cap, float, float l) {
  const float a = Smooth(l * 4) * Smooth((1 - l) * 4);
  cap.Draw(c, "HOW TO PLAY", 54, kW * 0.5f, 360, kWhite, a);
  cap.Draw(c, "Linefront", 34, kW * 0.5f, 440, kMineBlock, a);
  // Tile i starts to appear at l = i / 30, so the row fills from left to right; the last one
  // starts after 0.7 s of the 3 s scene.
  for (int i = 0; i < 8; ++i)
    c.Rect(kW * 0.5f - 212 + i * 54.0f, 540, 44, 44, i < 4 ? kMine : kTheirs, a * Smooth(l * 3 - i * 0.1f), 8);
}

// 3-7 s: the board and the sides.
void TheBoard(Canvas& c, Captions& cap, float, float l) {
  Board b;
  b.Draw(c);
  DrawHand(c, kHand, -1, Smooth(l * 3));
  Header(cap, c, "1 / 5  THE BOARD");
  Caption(cap, c, {"Two players, one 8 x 8 board.", "You own the 4 rows at your edge", "(purple); the opponent the rest."}, l);
}

// 7-12 s: drag the corner piece onto row 0.
void PlaceAPiece(Canvas& c, Captions& cap, float, float l) {
  Board b;
  // The drag runs from 0.15 to 0.70 of the scene and the blocks take over at 0.75, so the finger
  // rests on the target for a moment first.
  const float t = Smooth((l - 0.15f) / 0.55f);
  const bool placed = l > 0.75f;
  if (placed)
    for (auto [dr, dc] : kCorner) b.block[dr][3 + dc] = 1;
  b.Draw(c);
  // The slot empties as soon as the piece moves. Until then the dragged copy lies exactly over the
  // one in the hand.
  DrawHand(c, kHand, placed || t > 0 ? 0 : -1, 1);
  if (!placed) DragPiece(c, kCorner, 0, 3, t);
  Header(cap, c, "2 / 5  PLACE A PIECE");
  Caption(cap, c, {"Drag one of your 3 pieces onto free", "cells: onto row 0 at first, later next", "to one of your own blocks."}, l);
}

// 12-17 s: fill row 0, it clears.
void ClearALine(Canvas& c, Captions& cap, float, float l) {
  Board b;
  // Column 6 is left free as the gap that the dragged single block fills.
  for (int col = 0; col < 8; ++col)
    if (col != 6) b.block[0][col] = 1;
  b.block[1][3] = 1;
  b.block[5][2] = 2;
  b.block[6][5] = 2;
  const float drop = Smooth((l - 0.1f) / 0.35f);
  const bool full = l > 0.48f;
  if (full) b.block[0][6] = 1;
  // The flash begins once the row is full, peaks at 0.62 and is gone at 0.76.
  const float flash = full ? Clamp01(1 - std::fabs((l - 0.62f) / 0.14f)) : 0;
  // The blocks vanish while the flash is still at about 0.7, which covers the sudden change.
  if (l > 0.66f)
    for (int col = 0; col < 8; ++col) b.block[0][col] = 0;
  b.rowFlash[0] = flash;
  b.Draw(c);
  DrawHand(c, kHand, full || drop > 0 ? 2 : -1, 1);
  if (!full) DragPiece(c, kSingle, 2, 6, drop);
  Header(cap, c, "3 / 5  CLEAR A LINE");
  Caption(cap, c, {"Fill a whole row or column:", "it is cleared, whoever's blocks", "are in it."}, l);
}

// 17-21 s: the border moves up one row.
void Capture(Canvas& c, Captions& cap, float, float l) {
  Board b;
  b.block[1][3] = 1;
  b.block[5][2] = 2;
  b.block[6][5] = 2;
  const float m = Smooth((l - 0.15f) / 0.4f);
  b.mineRows = 4 + m;
  // Halfway through the border's move, the opponent's block in row 5 jumps to row 6. TheClock
  // starts from this end state, with five rows and the block at row 6, so the two must be changed
  // together.
  if (m > 0.5f) { b.block[5][2] = 0; b.block[6][2] = 2; }
  b.Draw(c);
  DrawHand(c, kHand, -1, 1);
  // Sits over row 4, the row being captured.
  cap.Draw(c, "+1 ROW", 40, kW * 0.5f, CellY(4) + 4, kWhite, Clamp01(m * 2) * Smooth((1 - l) * 4));
  Header(cap, c, "4 / 5  CAPTURE");
  Caption(cap, c, {"Each cleared line captures one row", "of the opponent's territory; their", "blocks are pushed back."}, l);
}

// 21-24 s: the clock.
void TheClock(Canvas& c, Captions& cap, float, float l) {
  Board b;
  b.mineRows = 5;
  b.block[1][3] = 1;
  b.block[6][2] = 2;
  b.Draw(c);
  DrawClock(c, kW * 0.5f, 780, 1 - l);
  // Counts from 30 to 1 as l nears 1, squeezing a whole turn into the scene's 3 s.
  cap.Draw(c, std::to_string(static_cast<int>(30 - 29 * l)), 36, kW * 0.5f + 110, 760, kWhite);
  Header(cap, c, "5 / 5  THE CLOCK");
  Caption(cap, c, {"30 seconds a turn, 15 turns each.", "Passing or running out of time", "deals a fresh hand."}, l);
}

// 24-27 s: what wins.
void WhatWins(Canvas& c, Captions& cap, float, float l) {
  Board b;
  // The border climbs from 5 rows to all 8 in the first half of the scene; WIN starts to show just
  // before it arrives.
  b.mineRows = 5 + 3 * Smooth(l / 0.5f);
  b.Draw(c);
  cap.Draw(c, "WIN", 72, kW * 0.5f, 740, kMineBlock, Smooth((l - 0.45f) * 5));
  Caption(cap, c, {"Hold all 8 rows to win at once,", "or more than 4 rows when", "the last turn ends."}, l);
}

// The movie's scenes, seconds from and to.
std::vector<Scene> TutorialScript() {
  // The times must follow on without gaps, since a moment that no scene covers shows the bare
  // background. The last end must match the 27 s that main asks Encode for.
  return {
      {0, 3, TitleCard},
      {3, 7, TheBoard},
      {7, 12, PlaceAPiece},
      {12, 17, ClearALine},
      {17, 21, Capture},
      {21, 24, TheClock},
      {24, 27, WhatWins},
  };
}

void DrawTutorialFrame(Canvas& c, Captions& cap, const std::vector<Scene>& script, float t) {
  c.Clear(kBack);
  for (const Scene& s : script)
    if (t >= s.start && t < s.end) s.draw(c, cap, t, (t - s.start) / (s.end - s.start));
}

void DrawAdvertFrame(Canvas& c, Captions& cap, float t) {
  c.Clear(kBack);
  // Falling tiles behind the logo.
  for (int i = 0; i < 24; ++i) {
    // The column depends on i alone, so a tile falls straight down.
    const float x = std::fmod(37.0f * i * 7.3f, static_cast<float>(kW - 40));
    // Tiles fall at 60 to 88 pixels a second. y wraps after 1104 and is shifted by -60, so a tile
    // 40 high jumps back to the top while wholly out of sight.
    const float y = std::fmod(t * (60 + 7 * (i % 5)) + i * 83.0f, static_cast<float>(kH + 80)) - 60;
    c.Rect(x, y, 40, 40, i % 2 ? kMine : kTheirs, 0.45f, 8);
  }
  const float pulse = 1 + 0.04f * std::sin(t * 4);
  c.Rect(kW * 0.5f - 220 * pulse, 300, 440 * pulse, 150, {0, 0, 0}, 0.55f, 24);
  // Cutting the size to a whole number limits the pulse to sizes 59 to 64, so the caption cache
  // holds a handful of surfaces rather than one a frame.
  cap.Draw(c, "LINEFRONT", static_cast<int>(62 * pulse), kW * 0.5f, 335, kWhite);
  const float a = Smooth((t - 1.5f) * 2);
  cap.Lines(c, {"Play a friend:", "type the same room password", "and meet in a private room."}, 28, kW * 0.5f, 560, kWhite, a);
  cap.Draw(c, "Win matches, earn gacha points,", 26, kW * 0.5f, 760, kMineBlock, Smooth((t - 4) * 2));
  cap.Draw(c, "collect all 35 skins.", 26, kW * 0.5f, 800, kMineBlock, Smooth((t - 4) * 2));
}

// --- encoding ------------------------------------------------------------------------

bool Encode(const std::string& path, float seconds, const std::function<void(Canvas&, float)>& draw) {
  ClipEncoder clip("make_tutorial");
  const bool opened = clip.Open(path, "libx264", {kW, kH, kFps, kFps * 2}, [](AVCodecContext* enc, const AVCodec* codec) {
    // The codec in use may differ from the one asked for, and these options belong to x264 alone;
    // another codec gets a fixed bit rate instead.
    if (std::string(codec->name) == "libx264") {
      av_opt_set(enc->priv_data, "preset", "medium", 0);
      av_opt_set(enc->priv_data, "crf", "26", 0);
      av_opt_set(enc->priv_data, "tune", "animation", 0);
    } else {
      enc->bit_rate = 700000;
    }
  });
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_RGB24, kW, kH, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // Failure to open the clip or make the converter skips the loop and Finish, yet still reaches
  // the release of sws, which accepts null.
  bool ok = opened && sws;
  Canvas canvas;
  std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
  // Rounded to the nearest frame: 27 s gives 810 frames and 10 s gives 300.
  const int n = static_cast<int>(seconds * kFps + 0.5f);
  for (int i = 0; ok && i < n; ++i) {
    // The canvas is reused from frame to frame, so draw has to clear it first, as both clips'
    // functions do.
    draw(canvas, static_cast<float>(i) / kFps);
    // The added 0.5 rounds to the nearest level instead of cutting down; the clamp keeps the
    // result within a byte.
    for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<uint8_t>(Clamp01(canvas.px[k]) * 255.0f + 0.5f);
    AVFrame* frame = clip.Frame();
    if (!frame) { ok = false; break; }
    // RGB24 is packed, so there is a single plane with three bytes a pixel.
    const uint8_t* src[1] = {rgb.data()};
    const int stride[1] = {kW * 3};
    sws_scale(sws, src, stride, 0, kH, frame->data, frame->linesize);
    ok = clip.Write(i);
  }
  // The clip is finished only if each frame was written, and a failure in finishing counts as
  // well.
  if (ok) ok = clip.Finish();
  sws_freeContext(sws);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  Captions cap;
  if (!cap.Open()) {
    std::fprintf(stderr, "make_tutorial: no font found through fontconfig\n");
    return 1;
  }
  const std::string dir = argv[1];
  const auto script = TutorialScript();
  // Both clips are attempted even if the first fails, and the exit code is 0 only when both
  // succeed.
  const bool tutorial = Encode(dir + "/tutorial.mp4", 27, [&](Canvas& c, float t) { DrawTutorialFrame(c, cap, script, t); });
  const bool advert = Encode(dir + "/house_ad.mp4", 10, [&](Canvas& c, float t) { DrawAdvertFrame(c, cap, t); });
  return tutorial && advert ? 0 : 1;
}
