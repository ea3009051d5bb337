// The window renderer under Xvfb and Mesa's software GL: a demo layout (board
// of panels in both tints, blocks with gradients, a bright lone block, a
// particle burst, Latin and Japanese labels) drawn with the post-processing
// on and off and read back at known pixels; then small scenes for geometry,
// UI, input, caching and screenshots.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/AssetNames.h"
#include "platform/media/GlRenderer.h"
#include "platform/media/GlRendererImpl.h"
#include "platform/media/MediaBackends.h"
#include "tests/support/MediaDisplay.h"

LF_MEDIA_LEAK_SUPPRESSIONS()

namespace {

using lf::testing::Frame;

// Channels run far above 1. Clamped one by one, 81, 0, 171 would become 1, 0, 1, which still has
// its hue; the demo tests check that the drawn tints do not wash out to white.
constexpr lf::Color kMaster{81, 0, 171, 1};
constexpr lf::Color kGuest{90, 171, 0, 1};
constexpr lf::Color kMasterBlock{0.567f, 0, 1.197f, 1};
constexpr lf::Color kGuestBlock{0.63f, 171, 0, 1};

// One App with a real (hidden) window of the given size.
struct Window {
  std::unique_ptr<lf::App> app;
  lf::GlRenderer* gl = nullptr;
  // The default 540 by 960 is half the 1080 by 1920 design in each direction, which is why tests
  // halve design coordinates to get output pixels. If the install fails, gl stays null and each
  // log line becomes a test failure, so a test must check gl before it uses the other helpers for
  // drawing.
  explicit Window(int w = 540, int h = 960, bool hidden = true) {
    lf::AppOptions o;
    o.name = "media";
    o.headless = false;
    o.logToStderr = false;
    app = std::make_unique<lf::App>(o);
    lf::MediaOptions m;
    m.windowWidth = w;
    m.windowHeight = h;
    m.hiddenWindow = hidden;
    m.audio = false;
    // The cast yields null for any other kind of renderer, so that case is reported like a failed
    // install.
    if (lf::InstallMediaBackends(*app, m)) gl = dynamic_cast<lf::GlRenderer*>(app->renderer());
    if (!gl)
      for (const auto& line : app->log().Lines()) ADD_FAILURE() << line;
  }
  // Reads back what is already drawn and does not step the app; call StepFrames or Step first.
  Frame Shot() {
    Frame f;
    gl->ReadPixels(f.rgba, f.w, f.h);
    return f;
  }
  // The position is relative to the parent, in world units of 192 design pixels; among sprites a
  // higher order is drawn on top.
  lf::Node* Sprite(const char* name, lf::Vec3 pos, lf::Vec2 size, lf::Color c, const std::string& sprite,
                   int order = 0, lf::Node* parent = nullptr) {
    lf::Node* n = app->NewNode(name, parent);
    n->localPosition = pos;
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = sprite;
    sr->size = size;
    sr->color = c;
    sr->sortingOrder = order;
    return n;
  }
  lf::Node* Canvas() {
    lf::Node* n = app->NewNode("Canvas");
    n->Add<lf::Canvas>();
    return n;
  }
  // A UI rectangle whose anchored position is its centre in design pixels.
  lf::Node* Rect(lf::Node* parent, const char* name, float x, float y, float w, float h) {
    lf::Node* n = app->NewNode(name, parent);
    auto* r = n->Add<lf::UiRect>();
    // With both anchors at one point, sizeDelta is the size itself. A rectangle anchored from 0 to
    // 1 would instead add it to the parent's size.
    r->anchorMin = r->anchorMax = {0, 0};
    r->anchoredPosition = {x, y};
    r->sizeDelta = {w, h};
    return n;
  }
  lf::Text* Label(lf::Node* canvas, const char* text, float x, float y, float w, float h, float size) {
    auto* t = Rect(canvas, "Label", x, y, w, h)->Add<lf::Text>();
    t->text = text;
    t->fontSize = size;
    return t;
  }
};

class MediaRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a machine without Xvfb skips; a display that exists but fails to start is a test
    // failure. Either way the test body does not run.
    const auto d = lf::testing::EnsureDisplay();
    if (d.xvfbMissing) GTEST_SKIP() << d.why;
    ASSERT_TRUE(d.ok) << d.why;
  }
};

// --- the demo layout --------------------------------------------------------------

// Design-pixel probes of the demo (world (0,0) is design (540, 960), 192 px a unit).
struct Probe { float x, y; };
// The board sits at world y -1, hence the -1. This probe comes to (109.92, 337.92): 2.24 units are
// 430.08 design pixels, and 3.24 units are 622.08.
constexpr Probe kMasterPanel{540 - 2.24f * 192, 960 + (-1 - 2.24f) * 192};   // board row 0, column 0
constexpr Probe kGuestPanel{540 + 2.24f * 192, 960 + (-1 + 2.24f) * 192};    // row 7, column 7
constexpr Probe kMasterSquare{540 - 1.5f * 192, 960 - 4.3f * 192};
constexpr Probe kGuestSquare{540 + 1.5f * 192, 960 - 4.3f * 192};
constexpr Probe kBrightBlock{540 - 1.6f * 192, 960 + 3.2f * 192};
// Half the block is 61.44 design pixels wide, so the probe lies 14 past the edge, or 7 output
// pixels: near enough for the glow, outside the block itself.
constexpr Probe kBesideBright{kBrightBlock.x + 0.32f * 192 + 14, kBrightBlock.y};  // just outside its right edge
// Roughly midway between the bright block at x 232.8 and the burst at 847.2, so neither should
// light it.
constexpr Probe kFarFromBright{560, kBrightBlock.y};
constexpr Probe kBlock1{540 + (-2.24f + 0.64f) * 192, 960 + (-1 - 2.24f + 0.64f) * 192};  // row 1, column 1
// One board cell in design pixels, 122.88, so adding it to a probe moves to the same spot on the
// next block.
constexpr float kCell = 0.64f * 192;
constexpr Probe kBurst{540 + 1.6f * 192, 960 + 3.2f * 192};

// Builds the nodes only; nothing is drawn until the app steps. Design and world y both point up,
// so row 0 of the board is its bottom row.
void BuildDemo(Window& w, bool postOn) {
  lf::App& app = *w.app;
  lf::Node* fx = app.NewNode("PostFx");
  // Layer and volume are switched together, so the plain variant has neither half of the effect
  // on.
  fx->Add<lf::PostProcessLayer>()->on = postOn;
  fx->Add<lf::PostProcessVolume>()->on = postOn;

  lf::Node* board = app.NewNode("Board");
  board->localPosition = {0, -1, 0};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      w.Sprite("Panel", {-2.24f + 0.64f * c, -2.24f + 0.64f * r, 0}, {0.64f, 0.64f}, (r < 4 ? kMaster : kGuest) * 0.1f,
               std::string(lf::assets::kCellPanel), 0, board);
  // Row 1 master blocks: the first glints along its top edge, the second has
  // a gradient of zero alpha (must look like no gradient at all), the third none.
  for (int c = 1; c <= 3; ++c) {
    lf::Node* b = w.Sprite("Block", {-2.24f + 0.64f * c, -2.24f + 0.64f, 0}, {0.64f, 0.64f}, kMasterBlock,
                           lf::assets::PanelSkin(0), 1, board);
    auto& g = b->Get<lf::SpriteRenderer>()->gradient;
    // The half-opaque white at the top fades to nothing at the bottom, so only the upper part of
    // the block should brighten.
    if (c == 1) { g.enabled = true; g.topLeft = g.topRight = {1, 1, 1, 0.5f}; g.bottomLeft = g.bottomRight = {1, 1, 1, 0}; }
    if (c == 2) { g.enabled = true; g.topLeft = g.topRight = g.bottomLeft = g.bottomRight = {1, 1, 1, 0}; }
  }
  for (int c = 4; c <= 6; ++c)
    w.Sprite("Block", {-2.24f + 0.64f * c, -2.24f + 0.64f * 6, 0}, {0.64f, 0.64f}, kGuestBlock, lf::assets::PanelSkin(3),
             1, board);

  // Hand squares in the side colours as stored; the middle one is half turned over.
  w.Sprite("Square", {-1.5f, -4.3f, 0}, {0.5f, 0.5f}, kMaster, lf::assets::PanelSkin(0), 2);
  // Tilted about two axes at once, so a turned sprite also goes through the post-processing.
  w.Sprite("Square", {0, -4.3f, 0}, {0.5f, 0.5f}, kMaster, lf::assets::PanelSkin(11), 2)->localEuler = {50, 0, 20};
  w.Sprite("Square", {1.5f, -4.3f, 0}, {0.5f, 0.5f}, kGuest, lf::assets::PanelSkin(0), 2);

  // A bright block alone on the dark ground, for the glow.
  w.Sprite("Bright", {-1.6f, 3.2f, 0}, {0.64f, 0.64f}, kGuestBlock, lf::assets::PanelSkin(0), 1);

  lf::Node* burst = app.NewNode("Burst");
  burst->localPosition = {1.6f, 3.2f, 0};
  auto* ps = burst->Add<lf::ParticleSystem>();
  // All 80 particles come from the one burst, as the emission rate is zero. Their lifetime of 3
  // seconds far outlasts the frames the demo runs.
  ps->burst = 80;
  ps->emissionRate = 0;
  ps->duration = 0.1f;
  ps->startSpeed = 1.5f;
  ps->startSize = 0.12f;
  ps->startColor = kMaster;
  ps->lifetime = 3;
  ps->playOnStart = true;

  lf::Node* ui = w.Canvas();
  w.Label(ui, "Linefront 1500", 540, 1780, 900, 80, 56);
  w.Label(ui, "あいうえお", 290, 1880, 500, 70, 52);
  w.Label(ui, "かきくけこ", 790, 1880, 500, 70, 52);
}

// Each call opens a window of its own and drops it on return; the frame is a copy and outlives it.
// With no window the frame is empty, so callers assert on its width before they probe pixels.
Frame RenderDemo(bool postOn) {
  Window w;
  EXPECT_NE(w.gl, nullptr);
  if (!w.gl) return {};
  BuildDemo(w, postOn);
  // At 60 steps a second this is about a sixth of a second: a particle at speed 1.5 has gone some
  // 0.25 units, or 48 design pixels, so the burst has opened but is still near its centre.
  w.app->StepFrames(10);
  // Ties the picture to the mode asked for; otherwise a bloom run that fell back to plain drawing
  // could pass the tests that hold in both modes.
  EXPECT_EQ(w.gl->Stats().postProcessed, postOn);
  // LINEFRONT_SHOT_DIR=dir keeps the demo frames for a person to look at.
  if (const char* dir = std::getenv("LINEFRONT_SHOT_DIR"))
    w.gl->SaveScreenshot(std::string(dir) + (postOn ? "/demo_bloom.png" : "/demo_plain.png"));
  return w.Shot();
}

// Runs each of its tests twice, with post-processing off and on.
class DemoModes : public MediaRender, public ::testing::WithParamInterface<bool> {};

TEST_P(DemoModes, SideTintsStayApartAndNeverClipToWhite) {
  const Frame f = RenderDemo(GetParam());
  ASSERT_GT(f.w, 0);
  // Panels need less ink than squares and blocks because their tint is a tenth of the side colour.
  struct Case { const char* what; Probe at; bool master; int minInk; } cases[] = {
      {"master panel", kMasterPanel, true, 15}, {"guest panel", kGuestPanel, false, 15},
      {"master square", kMasterSquare, true, 60}, {"guest square", kGuestSquare, false, 60},
      {"bright guest block", kBrightBlock, false, 60},
  };
  for (const Case& c : cases) {
    const auto p = f.AtDesign(c.at.x, c.at.y);
    SCOPED_TRACE(::testing::Message() << c.what << " = (" << p.r << ", " << p.g << ", " << p.b << ")");
    // Red is similar in both side colours, so the sides are told apart by blue against green.
    if (c.master) EXPECT_GE(p.b - p.g, c.minInk);
    else EXPECT_GE(p.g - p.b, c.minInk);
    // The weakest channel must stay below three quarters of the strongest: with a maximum of 200
    // the minimum must be under 150.
    EXPECT_LT(p.Min(), p.Max() * 3 / 4) << "washed out towards white";
  }
  const auto m = f.AtDesign(kMasterSquare.x, kMasterSquare.y), g = f.AtDesign(kGuestSquare.x, kGuestSquare.y);
  EXPECT_GT(std::abs(m.g - g.g) + std::abs(m.b - g.b), 150) << "the two sides look alike";
}

TEST_P(DemoModes, JapaneseAndLatinLabelsHaveDistinctInk) {
  const Frame f = RenderDemo(GetParam());
  ASSERT_GT(f.w, 0);
  // Ink masks of the label rectangles (output pixels, half the design).
  auto mask = [&](float cx, float cy, float w, float h) {
    std::vector<bool> m;
    // Design y points up and image rows run down, hence 1920 - y, then the halving. The Latin
    // label, centred at 1780 and 80 high, covers rows 50 to 89 and columns 45 to 494. Demanding
    // more than 128 in the weakest channel counts white text and not a coloured ground.
    for (int y = static_cast<int>((1920 - cy - h / 2) / 2); y < static_cast<int>((1920 - cy + h / 2) / 2); ++y)
      for (int x = static_cast<int>((cx - w / 2) / 2); x < static_cast<int>((cx + w / 2) / 2); ++x)
        m.push_back(f.At(x, y).Min() > 128);
    return m;
  };
  auto ink = [](const std::vector<bool>& m) { return std::count(m.begin(), m.end(), true); };
  // The two Japanese rectangles have equal sizes, 250 by 35 output pixels, so their masks can be
  // compared entry by entry below.
  const auto latin = mask(540, 1780, 900, 80), jp1 = mask(290, 1880, 500, 70), jp2 = mask(790, 1880, 500, 70);
  EXPECT_GT(ink(latin), 300);
  EXPECT_GT(ink(jp1), 300);
  EXPECT_GT(ink(jp2), 300);
  // Missing glyphs would draw the same box for every character.
  long differ = 0;
  // Each label has five characters, so boxes in place of glyphs would land on the same spots and
  // leave almost nothing different.
  for (size_t i = 0; i < jp1.size() && i < jp2.size(); ++i) differ += jp1[i] != jp2[i];
  EXPECT_GT(differ, 200);
}

TEST_P(DemoModes, ParticleBurstIsDrawnInItsTint) {
  const Frame f = RenderDemo(GetParam());
  ASSERT_GT(f.w, 0);
  int purple = 0;
  // The scan takes 61 by 61 samples around the burst, four design pixels apart, because the
  // particles' exact places are not fixed by the test; more than 20 purple samples are enough.
  for (float dy = -120; dy <= 120; dy += 4)
    for (float dx = -120; dx <= 120; dx += 4) {
      const auto p = f.AtDesign(kBurst.x + dx, kBurst.y + dy);
      purple += p.b > 60 && p.b > p.g + 40;
    }
  EXPECT_GT(purple, 20);
}

// The parameter also names the run, so a failure reads BloomOn or Plain instead of an index.
INSTANTIATE_TEST_SUITE_P(PostProcessing, DemoModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("BloomOn") : std::string("Plain"); });

TEST_F(MediaRender, BloomGlowsAroundABrightBlockOnlyWhenOn) {
  const Frame off = RenderDemo(false), on = RenderDemo(true);
  ASSERT_GT(off.w, 0);
  ASSERT_GT(on.w, 0);
  // The same point in both renders: dark without bloom, and greener by more than 20 with it, so
  // the light can only come from the effect.
  const auto besideOff = off.AtDesign(kBesideBright.x, kBesideBright.y);
  const auto besideOn = on.AtDesign(kBesideBright.x, kBesideBright.y);
  EXPECT_LT(besideOff.Max(), 8) << "plain drawing has no glow";
  EXPECT_GT(besideOn.g, besideOff.g + 20) << "bloom shows beside the bright block";
  EXPECT_GT(besideOn.g, besideOn.b) << "the glow keeps the block's hue";
  // Guards against a glow that lifts the whole screen, which the check beside the block alone
  // would accept.
  EXPECT_LT(on.AtDesign(kFarFromBright.x, kFarFromBright.y).Max(), 8) << "the glow stays local";
}

TEST_F(MediaRender, GradientGlintsOverTheBlockAndZeroAlphaChangesNothing) {
  const Frame f = RenderDemo(false);
  ASSERT_GT(f.w, 0);
  // Both probes lie 0.3 of a cell from the centre, about 37 design pixels, so they stay inside the
  // block, whose half height is 61.
  const auto top = f.AtDesign(kBlock1.x, kBlock1.y + 0.3f * kCell);
  const auto bottom = f.AtDesign(kBlock1.x, kBlock1.y - 0.3f * kCell);
  EXPECT_GT(top.g, bottom.g + 40) << "white glint along the top";
  // Blocks 2 (zero-alpha gradient) and 3 (no gradient) must match pixel for pixel.
  for (float d = -40; d <= 40; d += 20) {
    // Five points on the diagonal from (-40, -40) to (40, 40) are compared, each with the point
    // one cell further right.
    const auto a = f.AtDesign(kBlock1.x + kCell + d, kBlock1.y + d);
    const auto b = f.AtDesign(kBlock1.x + 2 * kCell + d, kBlock1.y + d);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
  }
  // Without this the comparison above would also pass if both blocks had vanished.
  EXPECT_GT(f.AtDesign(kBlock1.x + kCell, kBlock1.y).b, 100) << "a block with a transparent gradient stays visible";
}

TEST_F(MediaRender, ScreenshotPngHoldsTheFrame) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  BuildDemo(w, true);
  w.app->StepFrames(3);
  // No step comes between this read-back and the screenshot, so both must show the same frame.
  const Frame f = w.Shot();
  const std::string path = (std::filesystem::temp_directory_path() / "lf_media_shot.png").string();
  ASSERT_TRUE(w.gl->SaveScreenshot(path));
  SDL_Surface* s = IMG_Load(path.c_str());
  ASSERT_NE(s, nullptr);
  // Brings the loaded file to a known byte order, so px[0] to px[2] are red, green and blue.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->w, f.w);
  EXPECT_EQ(rgba->h, f.h);
  for (Probe p : {kMasterSquare, kGuestSquare, kBrightBlock}) {
    // Image row 0 is the top, so y is flipped before halving: the master square at design (252,
    // 134.4) becomes pixel (126, 892).
    const int x = static_cast<int>(p.x / 2), y = static_cast<int>((1920 - p.y) / 2);
    const auto* px = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    const auto want = f.At(x, y);
    EXPECT_EQ(px[0], want.r);
    EXPECT_EQ(px[1], want.g);
    EXPECT_EQ(px[2], want.b);
  }
  SDL_FreeSurface(rgba);
  std::filesystem::remove(path);
}

TEST_F(MediaRender, AShownWindowReadsBackWhatAHiddenOneKeeps) {
  Window shown(540, 960, false), hidden;
  ASSERT_NE(shown.gl, nullptr);
  ASSERT_NE(hidden.gl, nullptr);
  BuildDemo(shown, true);
  BuildDemo(hidden, true);
  // Both apps take the same number of steps, so their clocks agree when the frames are read; the
  // pixels are then compared exactly, without tolerance.
  for (int i = 0; i < 4; ++i) { shown.app->Step(); hidden.app->Step(); }
  const Frame a = shown.Shot(), b = hidden.Shot();
  ASSERT_EQ(a.rgba.size(), b.rgba.size());
  for (Probe p : {kMasterPanel, kGuestSquare, kBesideBright}) {
    EXPECT_EQ(a.AtDesign(p.x, p.y).r, b.AtDesign(p.x, p.y).r);
    EXPECT_EQ(a.AtDesign(p.x, p.y).g, b.AtDesign(p.x, p.y).g);
    EXPECT_EQ(a.AtDesign(p.x, p.y).b, b.AtDesign(p.x, p.y).b);
  }
}

// --- geometry and UI ------------------------------------------------------------------

TEST_F(MediaRender, TransformsFadesOrderAndFill) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  const std::string white(lf::assets::kWhite);
  // A unit square turned 60 degrees about x shows at half its height.
  w.Sprite("Turned", {-1.5f, 2, 0}, {1, 1}, {1, 1, 1, 1}, white)->localEuler = {60, 0, 0};
  // Half-opaque group.
  lf::Node* group = w.app->NewNode("Group");
  // White at half alpha over the black ground should come out near 128, which the check below
  // allows to miss by 4.
  group->Add<lf::FadeGroup>()->alpha = 0.5f;
  w.Sprite("Faded", {1.5f, 2, 0}, {1, 1}, {1, 1, 1, 1}, white, 0, group);
  // Sorting order beats tree order; on a tie the later one is on top.
  w.Sprite("RedHigh", {-1.5f, -2, 0}, {1, 1}, {1, 0, 0, 1}, white, 2);
  // Added after the red square but with a lower order, so it must end up underneath; the pair with
  // equal orders then shows that the later node wins.
  w.Sprite("BlueLow", {-1.5f, -2, 0}, {1, 1}, {0, 0, 1, 1}, white, 1);
  w.Sprite("RedFirst", {1.5f, -2, 0}, {1, 1}, {1, 0, 0, 1}, white, 0);
  w.Sprite("BlueLater", {1.5f, -2, 0}, {1, 1}, {0, 0, 1, 1}, white, 0);
  // UI: a half-filled bar, and an image turned edge-on about y.
  lf::Node* ui = w.Canvas();
  // The bar runs from x 340 to 740, and half of it reaches 540; the probes at 390 and 690 fall on
  // either side.
  w.Rect(ui, "Bar", 540, 300, 400, 60)->Add<lf::Image>()->fillAmount = 0.5f;
  lf::Node* edge = w.Rect(ui, "EdgeOn", 540, 1700, 200, 100);
  edge->Add<lf::Image>();
  // A quarter turn about y leaves a projected width of zero.
  edge->localEuler = {0, 90, 0};
  w.app->StepFrames(2);
  const Frame f = w.Shot();
  // Turns world units into design pixels with the origin at the screen centre.
  auto at = [&](float wx, float wy) { return f.AtDesign(540 + wx * 192, 960 + wy * 192); };
  // The turned square reaches 0.5 * cos 60, or 0.25 units, above its centre: 0.15 is inside it,
  // while 0.4 would only be inside an unturned one.
  EXPECT_GT(at(-1.5f, 2 + 0.15f).Min(), 240);
  EXPECT_LT(at(-1.5f, 2 + 0.4f).Max(), 10) << "inside the flat square, outside the turned one";
  EXPECT_GT(at(-1.5f + 0.45f, 2).Min(), 240) << "a turn about x keeps the width";
  EXPECT_NEAR(at(1.5f, 2).r, 128, 4);
  EXPECT_GT(at(-1.5f, -2).r, 240);
  EXPECT_LT(at(-1.5f, -2).b, 10);
  EXPECT_GT(at(1.5f, -2).b, 240);
  EXPECT_LT(at(1.5f, -2).r, 10);
  EXPECT_GT(f.AtDesign(540 - 150, 300).Min(), 240);
  EXPECT_LT(f.AtDesign(540 + 150, 300).Max(), 10) << "beyond the fill";
  EXPECT_LT(f.AtDesign(540, 1700).Max(), 10) << "edge-on image is invisible";
}

TEST_F(MediaRender, MissingSpriteDrawsWhiteAndLogsOnce) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  w.Sprite("Lost", {0, 0, 0}, {1, 1}, {1, 1, 1, 1}, "no_such_sprite");
  // Several frames, so the count of one below shows that the missing name is not logged anew with
  // each frame.
  w.app->StepFrames(5);
  EXPECT_GT(w.Shot().AtDesign(540, 960).Min(), 240);
  EXPECT_EQ(w.app->log().Count("missing sprite \"no_such_sprite\""), 1);
}

TEST_F(MediaRender, UploadedTextureShowsInAnImage) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  lf::Node* ui = w.Canvas();
  // Names a texture that does not exist yet; the image must stay invisible until the upload below
  // supplies it.
  w.Rect(ui, "Movie", 540, 960, 400, 300)->Add<lf::Image>()->textureKey = "movie";
  w.app->StepFrames(1);
  EXPECT_LT(w.Shot().AtDesign(540, 960).Max(), 10) << "nothing before the first frame";
  // All four pixels share one colour, so the filtering used to stretch them over the image cannot
  // change the expected value.
  const uint8_t frame[2 * 2 * 4] = {20, 200, 40, 255, 20, 200, 40, 255, 20, 200, 40, 255, 20, 200, 40, 255};
  w.gl->UploadTexture("movie", 2, 2, frame);
  w.app->StepFrames(1);
  const auto p = w.Shot().AtDesign(540, 960);
  EXPECT_NEAR(p.r, 20, 3);
  EXPECT_NEAR(p.g, 200, 3);
  EXPECT_NEAR(p.b, 40, 3);
}

TEST_F(MediaRender, UnchangedLabelsAreRenderedOnce) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  lf::Node* ui = w.Canvas();
  lf::Text* t = w.Label(ui, "残り 15 ターン", 540, 960, 600, 80, 48);
  w.Label(ui, "static", 540, 800, 600, 80, 48);
  w.app->StepFrames(1);
  // Taken after the first frame as the baseline: one render for each of the two labels.
  const int first = w.gl->Stats().textRenders;
  EXPECT_EQ(first, 2);
  w.app->StepFrames(20);
  EXPECT_EQ(w.gl->Stats().textRenders, first);
  // Only this label changes, so over the next three frames exactly one more render is allowed; the
  // second label must keep its texture.
  t->text = "残り 14 ターン";
  w.app->StepFrames(3);
  EXPECT_EQ(w.gl->Stats().textRenders, first + 1);
}

// --- frames drawn only on change ------------------------------------------------------

// A scene with nothing moving: a backdrop, a world block and a bright block
// under the bloom, a canvas with a fading panel, an image, a movie image and a
// label.
struct StillScene {
  // These point into the scene of the Window passed to BuildStill, so they must not be used once
  // that Window is gone.
  lf::Node* block = nullptr;
  lf::PostProcessVolume* volume = nullptr;
  lf::FadeGroup* group = nullptr;
  lf::Image* image = nullptr;
  lf::Text* label = nullptr;
};

// Building twice gives two equal scenes, which the tests rely on when they compare a changed
// window with a fresh one. The movie image shows nothing until UploadMovieFrame supplies its
// texture.
StillScene BuildStill(Window& w) {
  StillScene s;
  lf::Node* fx = w.app->NewNode("PostFx");
  fx->Add<lf::PostProcessLayer>()->on = true;
  s.volume = fx->Add<lf::PostProcessVolume>();
  s.volume->on = true;
  // At 192 design pixels a unit, 5.625 by 10 units is 1080 by 1920: the backdrop hides the whole
  // ground, and being opaque it can serve as a base to redraw from.
  w.Sprite("Backdrop", {0, 0, 0}, {5.625f, 10}, {0.05f, 0.04f, 0.1f, 1}, std::string(lf::assets::kWhite), -1);
  s.block = w.Sprite("Block", {-1, 0, 0}, {0.64f, 0.64f}, kMasterBlock, lf::assets::PanelSkin(0), 1);
  w.Sprite("Bright", {1, 2, 0}, {0.64f, 0.64f}, kGuestBlock, lf::assets::PanelSkin(0), 1);
  lf::Node* ui = w.Canvas();
  lf::Node* panel = w.Rect(ui, "Panel", 540, 400, 600, 200);
  s.group = panel->Add<lf::FadeGroup>();
  s.image = panel->Add<lf::Image>();
  s.image->sprite = std::string(lf::assets::kWhite);
  s.image->color = {0.2f, 0.4f, 0.8f, 1};
  w.Rect(ui, "Movie", 540, 1500, 200, 200)->Add<lf::Image>()->textureKey = "movie";
  s.label = w.Label(ui, "1500", 540, 1700, 600, 100, 64);
  return s;
}

// Only green varies, so uploads with different values are sure to differ on screen while the
// texture's key and size stay the same.
void UploadMovieFrame(Window& w, uint8_t green) {
  const uint8_t px[2 * 2 * 4] = {20, green, 40, 255, 20, green, 40, 255, 20, green, 40, 255, 20, green, 40, 255};
  w.gl->UploadTexture("movie", 2, 2, px);
}

TEST_F(MediaRender, AStillScreenDrawsNoNewFramesWhileTheClockSteps) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  BuildStill(w);
  w.app->StepFrames(1);
  // The single step above draws the first frame; the counts after it show whether a still scene
  // costs more.
  const auto drawn = w.gl->Stats().framesDrawn;
  EXPECT_EQ(drawn, 1u);
  const uint64_t frame0 = w.app->clock().Frame();
  const float t0 = w.app->clock().Time();
  // Sixty steps are one second of game time, and each must end as a kept frame while the clock
  // moves on.
  w.app->StepFrames(60);
  EXPECT_EQ(w.gl->Stats().framesDrawn, drawn) << "a second of a still screen drew frames";
  EXPECT_EQ(w.gl->Stats().framesKept, 60u);
  EXPECT_EQ(w.app->clock().Frame(), frame0 + 60) << "the game clock steps on";
  EXPECT_NEAR(w.app->clock().Time() - t0, 1.0f, 1e-4f);
  EXPECT_GT(w.Shot().AtDesign(540 - 192, 960).Max(), 60) << "what was drawn is still the frame";
}

// Each change is drawn by the next frame, and the frame drawn (world layer
// kept, backdrop copied from the base, or all drawn) is the frame a window
// that starts with the change draws.
TEST_F(MediaRender, AnyChangeIsDrawnWithinOneFrame) {
  // worldKept and onBase exclude each other. Both are false for the case where the bloom goes off,
  // which must be drawn whole.
  struct Case {
    const char* what;
    std::function<void(Window&, StillScene&)> change;
    bool worldKept;  // only the canvases changed
    bool onBase;     // the backdrop under the change is copied, not drawn
  };
  const Case cases[] = {
      {"a block moves", [](Window&, StillScene& s) { s.block->localPosition.x += 0.5f; }, false, true},
      {"a block turns", [](Window&, StillScene& s) { s.block->localEuler.z = 30; }, false, true},
      {"a block's tint", [](Window&, StillScene& s) { s.block->Get<lf::SpriteRenderer>()->color = kGuestBlock; }, false,
       true},
      {"a block hides", [](Window&, StillScene& s) { s.block->Activate(false); }, false, true},
      {"the bloom goes off", [](Window&, StillScene& s) { s.volume->on = false; }, false, false},
      {"the bloom threshold", [](Window&, StillScene& s) { s.volume->threshold += 0.5f; }, false, true},
      {"a label's text", [](Window&, StillScene& s) { s.label->text = "1499"; }, true, false},
      {"an image's fill", [](Window&, StillScene& s) { s.image->fillAmount = 0.5f; }, true, false},
      {"a panel fades", [](Window&, StillScene& s) { s.group->alpha = 0.5f; }, true, false},
      {"a movie frame", [](Window& w, StillScene&) { UploadMovieFrame(w, 200); }, true, false},
  };
  // Every case starts from a new window, so no change builds on an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    ASSERT_NE(w.gl, nullptr);
    StillScene s = BuildStill(w);
    UploadMovieFrame(w, 100);
    // Lets the first frames settle, so the layers that can be reused exist before the change.
    w.app->StepFrames(3);
    const Frame before = w.Shot();
    // A copy of the counters; the checks below compare against it, so just the work caused by this
    // change counts.
    const auto stats0 = w.gl->Stats();
    c.change(w, s);
    w.app->Step();
    EXPECT_EQ(w.gl->Stats().framesDrawn, stats0.framesDrawn + 1);
    EXPECT_EQ(w.gl->Stats().worldKept, stats0.worldKept + (c.worldKept ? 1 : 0));
    EXPECT_EQ(w.gl->Stats().worldOnBase, stats0.worldOnBase + (c.onBase ? 1 : 0));
    const Frame after = w.Shot();
    // A change that leaves the picture as it was would prove nothing, so this keeps the cases
    // honest.
    EXPECT_NE(after.rgba, before.rgba) << "the change is not on screen";
    w.app->StepFrames(5);
    EXPECT_EQ(w.gl->Stats().framesDrawn, stats0.framesDrawn + 1) << "the screen is still again";

    // The reference: the same scene with the change made before its first step, so there is no
    // earlier frame to reuse. Equality with it shows that the shortcuts taken in the other window
    // left no stale or misplaced pixel.
    Window fresh;
    ASSERT_NE(fresh.gl, nullptr);
    StillScene f = BuildStill(fresh);
    UploadMovieFrame(fresh, 100);
    c.change(fresh, f);
    fresh.app->Step();
    EXPECT_TRUE(fresh.Shot().rgba == after.rgba) << "the frame differs from one drawn from scratch";
  }
}

// A scene whose parts move one at a time: a bright block in the open, two
// overlapping blocks that trade places in the drawing order, and a block
// under an opaque cover.
struct Pose {
  // Holds the full state of the scene at one moment. Steps edit a Pose and Apply writes it to the
  // nodes, so the same Pose can also build a second, equal scene from nothing.
  float moverX = 0.3f, moverY = 1.5f;
  bool moverShown = true;
  float hiddenX = -1.5f;
  bool swapped = false;
  lf::Color bars = kMasterBlock;
  bool post = true;  // bloom and tone mapping, or light mode
  float deepX = 0;    // moves every frame, under the opaque backdrop
  const char* score = "1500";
};

// The nodes and components that Apply changes; sprites that stay put are not kept here.
struct Stage {
  lf::Node* mover = nullptr;
  lf::Node* hidden = nullptr;
  lf::SpriteRenderer* upper = nullptr;
  lf::SpriteRenderer* across = nullptr;
  lf::SpriteRenderer* down = nullptr;
  lf::Node* deep = nullptr;
  lf::Text* score = nullptr;
};

// Writes every field except post, which is fixed when the stage is built. Unchanged values are
// written again, so the redraw limits below hold only if the renderer compares values and does not
// react to writes.
void Apply(Stage& s, const Pose& p) {
  s.mover->localPosition = {p.moverX, p.moverY, 0};
  s.mover->Activate(p.moverShown);
  s.hidden->localPosition.x = p.hiddenX;
  // The other block of the pair has order 3, so 4 puts this one above it and 2 below.
  s.upper->sortingOrder = p.swapped ? 2 : 4;
  s.across->color = s.down->color = p.bars;
  s.deep->localPosition.x = p.deepX;
  s.score->text = p.score;
}

// Ends with Apply, so the starting places given here for the moved sprites are replaced before
// anything is drawn.
Stage BuildStage(Window& w, const Pose& p) {
  Stage s;
  lf::Node* fx = w.app->NewNode("PostFx");
  fx->Add<lf::PostProcessLayer>()->on = p.post;
  fx->Add<lf::PostProcessVolume>()->on = p.post;
  // Under the opaque backdrop something always moves (no layers stay put from
  // the bottom up); over it a faint haze covers the screen.
  s.deep = w.Sprite("Deep", {0, 0, 0}, {1, 1}, kGuestBlock, std::string(lf::assets::kWhite), -2);
  w.Sprite("Backdrop", {0, 0, 0}, {5.625f, 10}, {0.05f, 0.04f, 0.1f, 1}, std::string(lf::assets::kWhite), -1);
  w.Sprite("Haze", {0, 0, 0}, {5.625f, 10}, {0.02f, 0.02f, 0.05f, 0.2f}, std::string(lf::assets::kWhite), 0);
  // The cover below spans x from -2.5 to -0.5. This block is 0.5 wide and its centre stays between
  // -1.5 and -1.3 in the steps, so it remains wholly hidden.
  s.hidden = w.Sprite("Hidden", {0, -2, 0}, {0.5f, 0.5f}, kGuestBlock, lf::assets::PanelSkin(0), 1);
  w.Sprite("Cover", {-1.5f, -2, 0}, {2, 2}, {0.1f, 0.1f, 0.12f, 1}, std::string(lf::assets::kWhite), 3);
  s.upper = w.Sprite("Upper", {1.2f, -1, 0}, {0.5f, 0.5f}, kMasterBlock, lf::assets::PanelSkin(0), 4)
                ->Get<lf::SpriteRenderer>();
  w.Sprite("Lower", {1.4f, -1.1f, 0}, {0.5f, 0.5f}, kGuestBlock, lf::assets::PanelSkin(3), 3);
  s.mover = w.Sprite("Mover", {0, 0, 0}, {0.5f, 0.5f}, kGuestBlock, lf::assets::PanelSkin(0), 5);
  // Two long bars that cross (what changes around them overlaps without being
  // one rectangle) under a see-through panel.
  s.across = w.Sprite("Across", {1, 3, 0}, {2, 0.15f}, kMasterBlock, std::string(lf::assets::kWhite), 2)
                 ->Get<lf::SpriteRenderer>();
  s.down = w.Sprite("Down", {1, 3, 0}, {0.15f, 2}, kMasterBlock, std::string(lf::assets::kWhite), 2)
               ->Get<lf::SpriteRenderer>();
  lf::Node* ui = w.Canvas();
  s.score = w.Label(ui, "1500", 540, 1700, 600, 100, 64);
  // Centred on world (1, 3), where the bars cross. At half alpha it blends with what lies below,
  // so when the bars change, the panel has to be composed again over them, and over each pixel
  // just once.
  auto* veil = w.Rect(ui, "Veil", 540 + 192, 960 + 3 * 192, 200, 200)->Add<lf::Image>();
  veil->sprite = std::string(lf::assets::kWhite);
  veil->color = {0.3f, 0.5f, 0.9f, 0.5f};
  Apply(s, p);
  return s;
}

// Frame after frame, each drawn again only around what changed, and each the
// frame a window that starts with that scene draws whole.
TEST_F(MediaRender, AChangedFrameIsDrawnAgainOnlyWhereItChanged) {
  // A maxShare of 0 is a rule of its own: the world layer must not be redrawn at all. A false
  // world marks steps that change only the canvas.
  struct Step {
    const char* what;
    std::function<void(Pose&)> change;
    float maxShare;  // of the screen drawn again
    bool world = true;  // something shows in the world layer
  };
  // The steps build on one another: the pose carries over, so their order matters. The block that
  // returns far away, for instance, needs the step that hid it.
  const Step steps[] = {
      {"a block under an opaque cover moves", [](Pose& p) { p.hiddenX += 0.2f; }, 0},
      {"a bright block moves a little", [](Pose& p) { p.moverX += 0.1f; }, 0.1f},
      {"two overlapping blocks trade places in the order", [](Pose& p) { p.swapped = true; }, 0.1f},
      {"all three at once", [](Pose& p) { p.moverX -= 0.3f; p.hiddenX -= 0.1f; p.swapped = false; }, 0.3f},
      {"the bright block goes", [](Pose& p) { p.moverShown = false; }, 0.1f},
      {"it comes back far away", [](Pose& p) { p.moverShown = true; p.moverX = -2; p.moverY = 3.5f; }, 0.2f},
      {"two crossing bars under a see-through panel change tint", [](Pose& p) { p.bars = kGuestBlock; }, 0.2f},
      // A label rendered again is a texture with new pixels, maybe under a
      // name a freed one had: only where it shows is drawn again.
      {"a label's text changes", [](Pose& p) { p.score = "1512"; }, 0.1f, false},
      {"and back, to the label still kept", [](Pose& p) { p.score = "1500"; }, 0.1f, false},
  };
  // Runs the whole sequence with and without post-processing, as a change spreads past its own
  // edges only where there is a glow.
  for (const bool post : {true, false}) {
    SCOPED_TRACE(post ? "bloom on" : "light mode");
    Window w;
    ASSERT_NE(w.gl, nullptr);
    Pose pose;
    pose.post = post;
    Stage stage = BuildStage(w, pose);
    w.app->StepFrames(2);
    // redrawn is a share of the screen, and 1 means all of it.
    EXPECT_EQ(w.gl->Stats().redrawn, 1.0f) << "the first frame is drawn whole";
    for (const Step& st : steps) {
      SCOPED_TRACE(st.what);
      st.change(pose);
      // Flips between 0.1 and -0.1, so something changes in every step and a frame is always due,
      // even in the step whose visible change is nil.
      pose.deepX = pose.deepX > 0 ? -0.1f : 0.1f;
      Apply(stage, pose);
      const auto before = w.gl->Stats();
      w.app->Step();
      EXPECT_EQ(w.gl->Stats().framesDrawn, before.framesDrawn + 1);
      // An upper limit only; that the redrawn area was large enough is shown by the comparison
      // with a fresh window below.
      EXPECT_LE(w.gl->Stats().redrawn, st.maxShare);
      if (st.maxShare > 0) EXPECT_GT(w.gl->Stats().redrawn, 0.0f);
      else EXPECT_EQ(w.gl->Stats().worldRedrawn, 0.0f) << "what the cover hides is drawn again";
      // After the first step the backdrop and the haze are kept in the base.
      if (post && st.world && st.maxShare > 0 && &st != &steps[0])
        EXPECT_EQ(w.gl->Stats().worldOnBase, before.worldOnBase + 1) << "the layers from the backdrop up are drawn again";

      // Starts from the current pose with nothing to reuse and draws it in one step. An error left
      // by an earlier partial redraw would still be in the other window's pixels, so it would show
      // here.
      Window fresh;
      ASSERT_NE(fresh.gl, nullptr);
      BuildStage(fresh, pose);
      fresh.app->Step();
      EXPECT_TRUE(fresh.Shot().rgba == w.Shot().rgba) << "the frame differs from one drawn from scratch";
    }
  }
}

// The rectangles a frame draws again cover every pixel put in and not taken
// out, and stay inside their bounds, however they merge.
TEST(RectSet, CoversWhatWasAddedLessWhatWasSubtracted) {
  constexpr int kSize = 200;
  const lf::PixelRect bounds{0, 0, kSize, kSize};
  // A fixed seed makes every run use the same rectangles, so the round in a failure message can be
  // repeated.
  uint32_t seed = 12345;
  // The multiplication wraps around as unsigned arithmetic does. The low eight bits are dropped
  // because in a generator of this kind they repeat after few steps.
  auto next = [&](int n) { seed = seed * 1664525u + 1013904223u; return static_cast<int>((seed >> 8) % n); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    lf::RectSet set;
    std::vector<uint8_t> want(kSize * kSize, 0);
    // Keeps the expected result as a plain pixel grid. Rectangles are half-open: x1 and y1 are the
    // first column and row outside.
    auto mark = [&](const lf::PixelRect& r, uint8_t v) {
      for (int y = std::max(r.y0, 0); y < std::min(r.y1, kSize); ++y)
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, kSize); ++x) want[y * kSize + x] = v;
    };
    auto random = [&] {
      // Corners range from -20 to 219 and sides from 1 to 60, so some rectangles hang over an edge
      // and some miss the bounds entirely.
      const int x = next(kSize + 40) - 20, y = next(kSize + 40) - 20;
      return lf::PixelRect{x, y, x + 1 + next(60), y + 1 + next(60)};
    };
    for (int k = 0, n = 1 + next(30); k < n; ++k) {
      // About one operation in four cuts. Each is applied to the set and to the grid in the same
      // order, since adding after a cut brings pixels back.
      if (next(4) == 0) {
        const lf::PixelRect cut = random();
        set.Subtract(cut);
        mark(cut, 0);
      } else {
        const lf::PixelRect r = random();
        set.Add(r, bounds);
        mark(r, 1);
      }
    }
    std::vector<uint8_t> got(kSize * kSize, 0);
    for (int i = 0; i < set.Size(); ++i) {
      const lf::PixelRect& r = set[i];
      // Checked before the fill below, which writes to got without clipping.
      ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= kSize && r.y1 <= kSize && !r.Empty());
      for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) got[y * kSize + x] = 1;
    }
    // Tested in one direction only: merging may cover extra pixels, which costs drawing time, but
    // a missing one would leave old content on screen.
    for (int p = 0; p < kSize * kSize; ++p)
      ASSERT_TRUE(!want[p] || got[p]) << "pixel " << p % kSize << "," << p / kSize << " is not drawn again";
  }
  // Taking out a cover leaves only what sticks out of it.
  lf::RectSet set;
  set.Add({10, 10, 50, 50}, bounds);
  set.Subtract({0, 0, 100, 100});
  EXPECT_TRUE(set.Empty());
  set.Add({10, 10, 110, 50}, bounds);
  // The cut ends at x 100, so a strip from 100 to 110 and 10 to 50 remains: 10 by 40.
  set.Subtract({0, 0, 100, 100});
  ASSERT_EQ(set.Size(), 1);
  EXPECT_EQ(set.Area(), 10 * 40);
}

TEST_F(MediaRender, AnimationsAndParticlesDrawEveryFrameUntilTheyStop) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  StillScene s = BuildStill(w);
  auto* anim = s.block->Add<lf::Animator>();
  lf::AnimClip clip;
  clip.length = 0.5f;
  lf::Node* block = s.block;
  // The two keys run the scale from 1 at time 0 to 2 at half a second. The lambda holds a copy of
  // the node pointer, so it does not depend on the local s.
  clip.tracks.push_back(lf::AnimTrack{{{0, 1}, {0.5f, 2}}, [block](float k) { block->localScale = {k, k, 1}; }});
  anim->clips["Grow"] = std::move(clip);
  lf::Node* burst = w.app->NewNode("Burst");
  auto* ps = burst->Add<lf::ParticleSystem>();
  ps->burst = 10;
  ps->emissionRate = 0;
  ps->duration = 0.1f;
  ps->startSpeed = 1;
  ps->lifetime = 0.5f;
  w.app->StepFrames(3);
  auto drawn = w.gl->Stats().framesDrawn;

  anim->Play("Grow");
  // Twenty frames are a third of a second, still inside the clip's half second, so each one
  // changes the scale.
  w.app->StepFrames(20);
  EXPECT_EQ(w.gl->Stats().framesDrawn, drawn + 20) << "a playing animation draws every frame";
  w.app->StepFrames(30);  // the clip has held its last frame for a while
  drawn = w.gl->Stats().framesDrawn;
  // By now 50 frames have passed since Play, about 0.83 seconds, so the clip is over and the scale
  // no longer changes.
  w.app->StepFrames(30);
  EXPECT_EQ(w.gl->Stats().framesDrawn, drawn) << "an animation holding its last frame draws nothing";

  ps->Play();
  // Ten frames are about 0.17 seconds, less than the particles' lifetime of 0.5, so they are still
  // moving.
  w.app->StepFrames(10);
  EXPECT_EQ(w.gl->Stats().framesDrawn, drawn + 10) << "moving particles draw every frame";
  // The 0.1 second burst plus 0.5 seconds of life is over well within these 70 frames, and drawing
  // must then stop again.
  w.app->StepFrames(60);  // all have died
  drawn = w.gl->Stats().framesDrawn;
  w.app->StepFrames(30);
  EXPECT_EQ(w.gl->Stats().framesDrawn, drawn);
}

TEST_F(MediaRender, LetterboxBarsAndWindowToDesign) {
  // At 960 high a 9:16 picture is 540 wide, which leaves a bar of 30 pixels on each side.
  Window w(600, 960);  // wider than 9:16: bars left and right
  ASSERT_NE(w.gl, nullptr);
  lf::Node* ui = w.Canvas();
  auto* r = w.app->NewNode("Full", ui)->Add<lf::UiRect>();
  // Anchored to the parent's opposite corners with no extra size, the rectangle fills the canvas
  // and shows where the picture ends.
  r->anchorMin = {0, 0};
  r->anchorMax = {1, 1};
  r->sizeDelta = {0, 0};
  r->node().Add<lf::Image>();
  w.app->StepFrames(1);
  const Frame f = w.Shot();
  ASSERT_EQ(f.w, 600);
  EXPECT_LT(f.At(10, 480).Max(), 10);
  EXPECT_GT(f.At(300, 480).Min(), 240);
  EXPECT_LT(f.At(590, 480).Max(), 10);
  float dx = 0, dy = 0;
  EXPECT_TRUE(w.gl->WindowToDesign(300, 480, dx, dy));
  EXPECT_NEAR(dx, 540, 1);
  EXPECT_NEAR(dy, 960, 1);
  // The top left corner of the picture, just past the bar, is design (0, 1920), because window y
  // runs down and design y up.
  EXPECT_TRUE(w.gl->WindowToDesign(30, 0, dx, dy));
  EXPECT_NEAR(dx, 0, 1);
  EXPECT_NEAR(dy, 1920, 1);
  EXPECT_FALSE(w.gl->WindowToDesign(10, 480, dx, dy)) << "in the bar";
}

TEST_F(MediaRender, TwoWindowsInOneProcessDrawTheirOwnScenes) {
  Window a, b;
  ASSERT_NE(a.gl, nullptr);
  ASSERT_NE(b.gl, nullptr);
  a.Sprite("Red", {0, 0, 0}, {2, 2}, {1, 0, 0, 1}, std::string(lf::assets::kWhite));
  b.Sprite("Blue", {0, 0, 0}, {2, 2}, {0, 0, 1, 1}, std::string(lf::assets::kWhite));
  // The steps alternate, so each window draws right after the other one has; any drawing state or
  // texture mixed up between them would show as the wrong colour.
  for (int i = 0; i < 3; ++i) { a.app->Step(); b.app->Step(); }
  const auto pa = a.Shot().AtDesign(540, 960), pb = b.Shot().AtDesign(540, 960);
  EXPECT_GT(pa.r, 240);
  EXPECT_LT(pa.b, 10);
  EXPECT_GT(pb.b, 240);
  EXPECT_LT(pb.r, 10);
}

// --- input ------------------------------------------------------------------------------

class BackProbe : public lf::Component {
 public:
  int backs = 0;
  // Adds one for every frame that reports the key, so a press that stayed set for a second frame
  // would be counted twice.
  void OnFrame() override { backs += app().input().BackPressed(); }
};

// Takes window pixels with y running down, not design pixels. The event waits in SDL's queue until
// an app steps.
void PushMouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  e.button.windowID = 0;  // no window: taken by whichever renderer pumps
  SDL_PushEvent(&e);
}

// Sends the key going down and no release, so the handling tested here has to act on the press
// alone.
void PushKey(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

TEST_F(MediaRender, SdlEventsBecomeClicksBackKeyTextAndQuit) {
  Window w;
  ASSERT_NE(w.gl, nullptr);
  lf::Node* ui = w.Canvas();
  lf::Node* bn = w.Rect(ui, "Button", 540, 1500, 300, 120);  // window (270, 210) +- (75, 30)
  bn->Add<lf::Image>();
  int clicks = 0;
  bn->Add<lf::Button>()->AddListener([&] { ++clicks; });
  auto* field = w.Rect(ui, "Field", 540, 500, 600, 100)->Add<lf::TextField>();
  auto* probe = w.app->NewNode("Probe")->Add<BackProbe>();
  w.app->StepFrames(1);

  PushMouse(SDL_MOUSEBUTTONDOWN, 270, 210);
  // Released two pixels from the press but still on the button, which must count as one click.
  PushMouse(SDL_MOUSEBUTTONUP, 272, 212);
  w.app->Step();
  EXPECT_EQ(clicks, 1);
  PushMouse(SDL_MOUSEBUTTONDOWN, 270, 900);  // below the button: no click
  PushMouse(SDL_MOUSEBUTTONUP, 270, 900);
  w.app->Step();
  EXPECT_EQ(clicks, 1);

  PushKey(SDLK_ESCAPE);
  w.app->Step();
  EXPECT_EQ(probe->backs, 1);
  // The code SDL gives Android's back button; it must act like Escape.
  PushKey(SDLK_AC_BACK);
  w.app->Step();
  EXPECT_EQ(probe->backs, 2);

  // Typed text goes to the focused field, so without the focus the events below would have nowhere
  // to land.
  w.app->input().Focus(field);
  w.app->Step();  // text input starts with the focus
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  // SDL carries typed text as UTF-8 in a fixed array; the two characters take six bytes and a
  // terminator.
  std::snprintf(t.text.text, sizeof t.text.text, "%s", "名前");
  SDL_PushEvent(&t);
  w.app->Step();
  EXPECT_EQ(field->text, "名前");
  // Backspace must remove a whole character, here three bytes; taking a single byte would leave
  // broken UTF-8.
  PushKey(SDLK_BACKSPACE);
  w.app->Step();
  EXPECT_EQ(field->text, "名");

  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&close);
  // Closing the window only marks the app as quitting; the step itself returns as usual.
  w.app->Step();
  EXPECT_TRUE(w.app->Quitting());
}

}  // namespace
