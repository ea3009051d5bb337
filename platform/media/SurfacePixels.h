// SurfacePixels: an SDL surface of any format (a decoded PNG, a rendered text
// label) turned into tightly packed RGBA rows, top row first, ready for
// MakeTexture. It takes the surface and frees it; no surface, or one SDL
// cannot convert, gives ok false and the caller draws its stand-in.
//
//   RgbaPixels p = TakeRgbaPixels(IMG_Load(path.c_str()));
//   if (p.ok) t = MakeTexture(p.w, p.h, p.px.data(), true, true);
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace lf {

struct RgbaPixels {
  bool ok = false;
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // w * h * 4 bytes
};

inline RgbaPixels TakeRgbaPixels(SDL_Surface* s) {
  RgbaPixels out;
  if (!s) return out;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  if (!rgba) return out;
  const size_t row = static_cast<size_t>(rgba->w) * 4;
  out.ok = true;
  out.w = rgba->w;
  out.h = rgba->h;
  out.px.resize(row * static_cast<size_t>(rgba->h));
  SDL_LockSurface(rgba);
  for (int y = 0; y < rgba->h; ++y)
    std::memcpy(&out.px[static_cast<size_t>(y) * row], static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch, row);
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  return out;
}

}  // namespace lf
