// Sprites and text labels reach the GPU as tightly packed RGBA rows: a surface
// in another format, or with padded rows, comes out byte for byte in RGBA
// order, top row first, and no surface gives nothing to upload.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "platform/media/SurfacePixels.h"

namespace lf {
namespace {

TEST(SurfacePixels, APaddedRgbSurfaceBecomesPackedRgbaRows) {
  // 3 x 2 pixels of RGB24: 9 bytes a row, which SDL pads to a pitch of 12.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 24, SDL_PIXELFORMAT_RGB24);
  ASSERT_NE(s, nullptr);
  ASSERT_GT(s->pitch, 9);
  auto* p = static_cast<uint8_t*>(s->pixels);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) p[y * s->pitch + x * 3 + c] = static_cast<uint8_t>(100 * y + 10 * x + c);
  const RgbaPixels out = TakeRgbaPixels(s);  // frees s
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.w, 3);
  ASSERT_EQ(out.h, 2);
  ASSERT_EQ(out.px.size(), 24u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* px = &out.px[static_cast<size_t>((y * 3 + x) * 4)];
      EXPECT_EQ(px[0], 100 * y + 10 * x) << x << "," << y;
      EXPECT_EQ(px[1], 100 * y + 10 * x + 1) << x << "," << y;
      EXPECT_EQ(px[2], 100 * y + 10 * x + 2) << x << "," << y;
      EXPECT_EQ(px[3], 255) << "an opaque format reads as opaque";
    }
}

TEST(SurfacePixels, NoSurfaceGivesNothingToUpload) {
  const RgbaPixels out = TakeRgbaPixels(nullptr);
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.px.empty());
}

}  // namespace
}  // namespace lf
