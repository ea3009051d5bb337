// Labels drawn by the browser's own fonts (which cover Japanese) on a 2D
// canvas, read back as RGBA and uploaded as textures; cached as on the
// desktop by (text, pixel size, weight, wrap width, alignment).
#include <emscripten.h>

#include <cstdlib>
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

void TextCache::Render(Entry& e) {
  int w = 0, h = 0;
  if (uint8_t* px = lf_web_render_text(e.text.c_str(), e.px, e.bold, e.wrap, e.align, &w, &h)) {
    // The canvas gives straight alpha; textures are premultiplied.
    e.tex = MakeTexture(w, h, px, false, true);
    std::free(px);
    ++renders;
  }
}

}  // namespace lf
