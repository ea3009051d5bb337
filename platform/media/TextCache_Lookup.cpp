// The label cache's lookup and sweep, shared by the desktop (SDL_ttf) and the
// browser (canvas) backends: a label is drawn once per (text, size, weight,
// wrap, alignment) and dropped when unused for a while.
#include "platform/media/TextCache.h"

namespace lf {

namespace {

uint64_t KeyHash(std::string_view text, int px, bool bold, int wrap, int align) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { h ^= v; h *= 1099511628211ull; };
  for (unsigned char c : text) mix(c);
  mix(static_cast<uint64_t>(px) << 1 | (bold ? 1 : 0));
  mix(static_cast<uint64_t>(wrap) << 2 | static_cast<uint64_t>(align));
  return h;
}

}  // namespace

const Texture* TextCache::Get(std::string_view text, int pxSize, bool bold, int wrapPx, int hAlign, uint64_t frame) {
  if (text.empty() || pxSize < 1 || !Ready()) return nullptr;
  if (pxSize > 512) pxSize = 512;
  const uint64_t key = KeyHash(text, pxSize, bold, wrapPx, hAlign);
  auto it = entries_.find(key);
  if (it != entries_.end() && it->second.text == text && it->second.px == pxSize && it->second.bold == bold &&
      it->second.wrap == wrapPx && it->second.align == hAlign) {
    it->second.lastUsed = frame;
    return it->second.tex.id ? &it->second.tex : nullptr;
  }
  Entry e;
  e.text = std::string(text);
  e.px = pxSize;
  e.bold = bold;
  e.wrap = wrapPx;
  e.align = hAlign;
  e.lastUsed = frame;
  Render(e);
  if (e.tex.id) fresh.push_back(e.tex.id.get());
  auto& slot = entries_[key];
  slot = std::move(e);
  return slot.tex.id ? &slot.tex : nullptr;
}

void TextCache::Sweep(uint64_t frame, uint64_t keepFrames) {
  if (frame < keepFrames) return;
  std::erase_if(entries_, [&](const auto& kv) { return kv.second.lastUsed + keepFrames < frame; });
}

}  // namespace lf
