// The generated assets (tools/gen_assets, run by the build into the asset
// folder): every published name is there and loads, the 35 skins differ and
// stay light and grey so a tint shows through, the sounds are real PCM.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/DataDir.h"
#include "platform/AssetNames.h"

namespace {

// Resolved once while statics are set up, before a test runs; both loaders below join it with "/",
// the asset name and an extension.
const std::string kAssets = lf::AssetDir();

// Rows are packed without padding, four bytes a pixel in R, G, B, A order, so pixel k has its
// alpha at rgba[4 * k + 3].
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

// Both failure paths return before out is touched, and each surface is freed on the path that owns
// it.
bool LoadPng(const std::string& name, Pixels& out) {
  SDL_Surface* s = IMG_Load((kAssets + "/" + name + ".png").c_str());
  if (!s) return false;
  // RGBA32 fixes the byte order in memory whatever the file's own format or the machine's
  // endianness, so the tests can index channels directly.
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  if (!c) return false;
  out.w = c->w;
  out.h = c->h;
  out.rgba.resize(static_cast<size_t>(c->w) * c->h * 4);
  // Copied row by row because SDL may pad rows: the source advances by pitch, the destination by
  // exactly w * 4 bytes.
  for (int y = 0; y < c->h; ++y)
    std::memcpy(&out.rgba[static_cast<size_t>(y) * c->w * 4], static_cast<uint8_t*>(c->pixels) + y * c->pitch,
                static_cast<size_t>(c->w) * 4);
  SDL_FreeSurface(c);
  return true;
}

// A frame is one sample for each channel; peak is the largest magnitude found in any channel.
struct Wav {
  int channels = 0, rate = 0, bits = 0;
  size_t frames = 0;
  int peak = 0;
};

// Parses one fixed layout: format fields from byte 20, the "data" tag at 36, samples from 44. A
// false return can leave out partly filled.
bool LoadWav(const std::string& name, Wav& out) {
  FILE* f = std::fopen((kAssets + "/" + name + ".wav").c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> d;
  uint8_t buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) d.insert(d.end(), buf, buf + n);
  std::fclose(f);
  // The length test comes first, so every fixed offset read below lies inside d.
  if (d.size() < 44 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVEfmt ", 8) != 0)
    return false;
  // WAV numbers are little-endian: the bytes 0x22, 0x56 give 0x5622, which is 22050.
  auto u16 = [&](size_t i) { return d[i] | (d[i + 1] << 8); };
  auto u32 = [&](size_t i) { return static_cast<uint32_t>(u16(i) | (u16(i + 2) << 16)); };
  if (u16(20) != 1) return false;  // PCM
  out.channels = u16(22);
  out.rate = static_cast<int>(u32(24));
  out.bits = u16(34);
  if (std::memcmp(d.data() + 36, "data", 4) != 0) return false;
  // The declared size is capped at the bytes present, so a file of 544 bytes that claims 1000
  // yields 500 and the loop stays inside d.
  const size_t bytes = std::min<size_t>(u32(40), d.size() - 44);
  // Two bytes a sample is assumed here; the caller checks bits. The max keeps a channel count of
  // zero from dividing by zero.
  out.frames = bytes / 2 / std::max(1, out.channels);
  // The cast restores the sign (0xFFFF becomes -1), and the abs works in int, so -32768 gives
  // 32768. An odd last byte is skipped.
  for (size_t i = 44; i + 1 < 44 + bytes; i += 2)
    out.peak = std::max(out.peak, std::abs(static_cast<int16_t>(u16(i))));
  return true;
}

TEST(MediaAssets, EverySpriteNameLoads) {
  std::vector<std::string_view> names(lf::assets::kPanelSkins.begin(), lf::assets::kPanelSkins.end());
  names.insert(names.end(), lf::assets::kNamedSprites.begin(), lf::assets::kNamedSprites.end());
  names.insert(names.end(), lf::assets::kPatternSprites.begin(), lf::assets::kPatternSprites.end());
  for (std::string_view n : names) {
    Pixels p;
    // An assertion, since the pixel checks mean nothing without an image; the softer expectations
    // below let the other names still be checked.
    ASSERT_TRUE(LoadPng(std::string(n), p)) << n << ": " << IMG_GetError();
    EXPECT_GE(p.w, 8) << n;
    int opaque = 0;
    // Starts at the first alpha byte and steps one pixel at a time.
    for (size_t i = 3; i < p.rgba.size(); i += 4) opaque += p.rgba[i] > 128;
    EXPECT_GT(opaque, 0) << n << " is empty";
  }
}

TEST(MediaAssets, SkinsAreDistinctLightAndGrey) {
  // Keyed by the whole pixel buffer, so one differing byte is enough to make two skins distinct.
  std::set<std::vector<uint8_t>> seen;
  for (int id = 0; id < lf::assets::kPanelSkinCount; ++id) {
    Pixels p;
    ASSERT_TRUE(LoadPng(lf::assets::PanelSkin(id), p)) << id;
    double lum = 0;
    int n = 0, coloured = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
      // Soft rims and transparent corners are left out, so they skew neither the brightness nor
      // the colour count.
      if (p.rgba[i + 3] < 250) continue;
      const int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
      // The spread of the channels decides: 200, 205, 208 still counts as grey, 200, 205, 209 as
      // coloured.
      coloured += std::max({r, g, b}) - std::min({r, g, b}) > 8;
      lum += (r + g + b) / (3.0 * 255);
      ++n;
    }
    // Passing this also means n is at least 1, so the division below is sound.
    ASSERT_GT(n, p.w * p.h / 2) << "skin " << id << " is mostly a tile";
    EXPECT_GT(lum / n, 0.55) << "skin " << id << " too dark for a tint";
    EXPECT_EQ(coloured, 0) << "skin " << id << " has its own colour";
    EXPECT_TRUE(seen.insert(p.rgba).second) << "skin " << id << " repeats another";
  }
}

TEST(MediaAssets, SoundsArePcmWithSound) {
  std::vector<std::string_view> names(lf::assets::kSoundEffects.begin(), lf::assets::kSoundEffects.end());
  names.insert(names.end(), lf::assets::kTitleSounds.begin(), lf::assets::kTitleSounds.end());
  names.insert(names.end(), lf::assets::kExtraSounds.begin(), lf::assets::kExtraSounds.end());
  for (std::string_view n : names) {
    Wav w;
    ASSERT_TRUE(LoadWav(std::string(n), w)) << n;
    EXPECT_EQ(w.bits, 16) << n;
    EXPECT_GE(w.rate, 22050) << n;
    // At 22050 Hz the integer division gives 1102, so at least 1103 frames are needed.
    EXPECT_GT(w.frames, static_cast<size_t>(w.rate) / 20) << n << " is shorter than 50 ms";
    EXPECT_GT(w.peak, 3000) << n << " is (nearly) silent";
  }
  Wav bgm;
  ASSERT_TRUE(LoadWav(std::string(lf::assets::kBgmTitle), bgm));
  // Divided as doubles so that a part of a second counts: 88200 frames at 22050 Hz are exactly 4.0
  // and pass.
  EXPECT_GE(static_cast<double>(bgm.frames) / bgm.rate, 4.0) << "the title tune runs a few bars";
}

}  // namespace
