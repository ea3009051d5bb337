// Labels drawn by the browser's own fonts (which cover Japanese) on a 2D
// canvas, read back as RGBA and uploaded as textures; cached as on the
// desktop by (text, pixel size, weight, wrap width, alignment).
#include <emscripten.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/Log.h"
#include "platform/media/TextCache.h"

namespace lf {

namespace {

// Draws the label into a canvas and returns malloc'd RGBA (caller frees), its size in w, h.
// Wrapping breaks at spaces where there are any, else between any two characters (Japanese).
EM_JS(uint8_t*, lf_web_render_text, (const char* text, int px, int bold, int wrap, int align, int* w, int* h), {
  const str = UTF8ToString(text);
  const c = Module.lfTextCanvas || (Module.lfTextCanvas = document.createElement("canvas"));
  const g = c.getContext("2d", {willReadFrequently: true});
  const font = (bold ? "bold " : "") + px + "px DejaVu Sans, Noto Sans CJK JP, IPAGothic, IPAPGothic, sans-serif";
  g.font = font;
  const lines = [];
  const paras = str.split(String.fromCharCode(10));
  for (let p = 0; p < paras.length; ++p) {
    const para = paras[p];
    if (wrap <= 0 || g.measureText(para).width <= wrap) { lines.push(para); continue; }
    const spaced = para.indexOf(" ") >= 0;
    const words = spaced ? para.split(" ").map(function (x, i, all) { return i + 1 < all.length ? x + " " : x; })
                         : Array.from(para);
    let line = "";
    for (let k = 0; k < words.length; ++k) {
      const word = words[k];
      if (line && g.measureText(line + word).width > wrap) { lines.push(line.trimEnd()); line = word.trimStart(); }
      else line += word;
    }
    lines.push(line);
  }
  const lineH = Math.ceil(px * 1.17);
  let width = 1;
  for (let k = 0; k < lines.length; ++k) width = Math.max(width, Math.ceil(g.measureText(lines[k]).width));
  const height = Math.max(1, lineH * lines.length);
  c.width = width; c.height = height;
  g.font = font;
  g.clearRect(0, 0, width, height);
  g.fillStyle = "#fff";
  g.textBaseline = "alphabetic";
  for (let i = 0; i < lines.length; ++i) {
    const lw = g.measureText(lines[i]).width;
    const x = align === 0 ? 0 : align === 1 ? (width - lw) / 2 : width - lw;
    g.fillText(lines[i], x, i * lineH + Math.round(px * 0.93));
  }
  const data = g.getImageData(0, 0, width, height).data;
  const out = _malloc(data.length);
  HEAPU8.set(data, out);
  HEAP32[w >> 2] = width; HEAP32[h >> 2] = height;
  return out;
});

uint64_t LabelKey(std::string_view text, int px, bool bold, int wrap, int align) {
  uint64_t h = std::hash<std::string_view>{}(text);
  for (int v : {px, bold ? 1 : 0, wrap, align}) h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
  return h;
}

}  // namespace

TextCache::TextCache(Log& log) : log_(log) {}
TextCache::~TextCache() = default;

bool TextCache::Init() {
  ttfInit_ = true;
  faces_[0] = faces_[1] = faces_[2] = "browser";
  log_.Info("text", "fonts: the browser's sans-serif faces (Latin and Japanese)");
  return true;
}

TTF_Font* TextCache::Font(int, int) { return nullptr; }
int TextCache::FaceFor(std::string_view, bool) { return 0; }

const Texture* TextCache::Get(std::string_view text, int pxSize, bool bold, int wrapPx, int hAlign, uint64_t frame) {
  if (text.empty() || pxSize < 1) return nullptr;
  if (pxSize > 512) pxSize = 512;
  const uint64_t key = LabelKey(text, pxSize, bold, wrapPx, hAlign);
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
  int w = 0, h = 0;
  if (uint8_t* px = lf_web_render_text(e.text.c_str(), pxSize, bold, wrapPx, hAlign, &w, &h)) {
    // The canvas gives straight alpha; textures are premultiplied.
    e.tex = MakeTexture(w, h, px, false, true);
    std::free(px);
    ++renders;
  }
  auto& slot = entries_[key];
  slot = std::move(e);
  return slot.tex.id ? &slot.tex : nullptr;
}

void TextCache::Sweep(uint64_t frame, uint64_t keepFrames) {
  if (frame < keepFrames) return;
  std::erase_if(entries_, [&](const auto& kv) { return kv.second.lastUsed + keepFrames < frame; });
}

}  // namespace lf
