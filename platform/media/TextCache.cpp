/*
 * Turns text labels into white, premultiplied textures using fonts located through fontconfig.
 * Init starts SDL_ttf and settles three font paths in faces_: 0 regular, 1 bold, 2 Japanese. For
 * each entry, Render asks FaceFor which one suits the text, gets the opened font at the entry's
 * size from Font, and passes the rendered surface through TakeRgbaPixels to MakeTexture. Init must
 * come before Render, and a GL context must be current whenever textures are made or released.
 */
#include "platform/media/TextCache.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <vector>

#include "platform/Log.h"
#include "platform/media/SurfacePixels.h"

namespace lf {

namespace {

// The file of the best match for a fontconfig pattern, or "" when the match
// is not of the wanted family (fontconfig always answers with something).
std::string MatchFont(FcConfig* cfg, const char* pattern, const char* family) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!p) return {};
  FcConfigSubstitute(cfg, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res = FcResultNoMatch;
  FcPattern* m = FcFontMatch(cfg, p, &res);
  std::string file;
  if (m) {
    FcChar8* f = nullptr;
    FcChar8* fam = nullptr;
    const bool familyOk = !family || (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch &&
                                      std::string(reinterpret_cast<char*>(fam)).find(family) != std::string::npos);
    // The string belongs to the pattern, so it is copied into file before the pattern is
    // destroyed.
    if (familyOk && FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch) file = reinterpret_cast<char*>(f);
    FcPatternDestroy(m);
  }
  FcPatternDestroy(p);
  return file;
}

// The first face fontconfig lists for Japanese text.
std::string JapaneseFont(FcConfig* cfg) {
  // Each name serves as both pattern and required family, so a substitute is refused and the next
  // name is tried. Only when all five fail is any font that covers Japanese accepted.
  for (const char* fam : {"IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "VL Gothic", "TakaoGothic"})
    if (auto f = MatchFont(cfg, fam, fam); !f.empty()) return f;
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* set = FcFontList(cfg, p, os);
  std::string file;
  if (set && set->nfont > 0) {
    FcChar8* f = nullptr;
    if (FcPatternGetString(set->fonts[0], FC_FILE, 0, &f) == FcResultMatch) file = reinterpret_cast<char*>(f);
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return file;
}

// Code points of UTF-8 text (invalid bytes skipped).
template <class F>
void ForEachCodePoint(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A stray continuation byte or a sequence cut off by the end of the text advances one byte, so
    // decoding picks up again at the next valid lead byte.
    if (len == 0 || i + len > s.size()) { ++i; continue; }
    // The lead byte gives the top bits and each following byte six more: E3 81 82 goes 0x3, 0xC1,
    // 0x3042.
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    f(cp);
    i += static_cast<size_t>(len);
  }
}

}  // namespace

TextCache::TextCache(Log& log) : log_(log) {}

TextCache::~TextCache() {
  entries_.clear();
  // Fonts must be closed while SDL_ttf is still running, hence before TTF_Quit.
  for (auto& [k, f] : fonts_)
    if (f) TTF_CloseFont(f);
  fonts_.clear();
  if (ttfInit_) TTF_Quit();  // counted: other windows keep theirs
}

bool TextCache::Init() {
  if (TTF_Init() != 0) {
    log_.Errorf("text", "SDL_ttf could not start: {}", TTF_GetError());
    return false;
  }
  // Set before the font search, so the destructor balances TTF_Init even when Init returns false
  // further down.
  ttfInit_ = true;
  FcConfig* cfg = FcInitLoadConfigAndFonts();
  if (!cfg) {
    log_.Error("text", "fontconfig could not load its configuration; text is not drawn");
    return false;
  }
  faces_[0] = MatchFont(cfg, "DejaVu Sans:style=Book", "DejaVu Sans");
  faces_[1] = MatchFont(cfg, "DejaVu Sans:style=Bold", "DejaVu Sans");
  faces_[2] = JapaneseFont(cfg);
  if (faces_[0].empty()) faces_[0] = MatchFont(cfg, "sans-serif", nullptr);
  if (faces_[1].empty()) faces_[1] = faces_[0];
  FcConfigDestroy(cfg);
  if (faces_[2].empty()) log_.Warn("text", "no Japanese font found (install fonts-ipafont-gothic); Japanese text shows as boxes");
  if (faces_[0].empty()) faces_[0] = faces_[2];
  if (faces_[0].empty()) {
    log_.Error("text", "no font found through fontconfig; text is not drawn");
    return false;
  }
  // Needed a second time: if only a Japanese font exists, the earlier copy to the bold slot was
  // still empty.
  if (faces_[1].empty()) faces_[1] = faces_[0];
  log_.Infof("text", "fonts: {} | {} | {}", faces_[0], faces_[1], faces_[2].empty() ? "-" : faces_[2]);
  return true;
}

TTF_Font* TextCache::Font(int face, int px) {
  auto key = std::make_pair(face, px);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  TTF_Font* f = faces_[face].empty() ? nullptr : TTF_OpenFont(faces_[face].c_str(), px);
  if (!f && !faces_[face].empty()) log_.Errorf("text", "cannot open font {}: {}", faces_[face], TTF_GetError());
  // A failed open is stored as nullptr too, so the error is logged once per face and size rather
  // than at every label.
  fonts_[key] = f;
  return f;
}

int TextCache::FaceFor(std::string_view text, bool bold) {
  const int latin = bold ? 1 : 0;
  if (faces_[2].empty()) return latin;
  TTF_Font* f = Font(latin, 32);
  if (!f) return 2;
  bool covered = true;
  ForEachCodePoint(text, [&](uint32_t cp) {
    // One missing glyph moves the whole label to the Japanese face, as a label is drawn with a
    // single font. ASCII is taken as covered without asking.
    if (covered && cp >= 0x80 && cp != '\n' && !TTF_GlyphIsProvided32(f, cp)) covered = false;
  });
  return covered ? latin : 2;
}

void TextCache::Render(Entry& e) {
  const int face = FaceFor(e.text, e.bold);
  if (TTF_Font* f = Font(face, e.px)) {
    // The Latin faces have a real bold; the Japanese one is emboldened.
    TTF_SetFontStyle(f, e.bold && face == 2 ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    TTF_SetFontWrappedAlign(f, e.align == 0 ? TTF_WRAPPED_ALIGN_LEFT : e.align == 1 ? TTF_WRAPPED_ALIGN_CENTER
                                                                                    : TTF_WRAPPED_ALIGN_RIGHT);
    // White ink lets the vertex colour tint the label. A wrap length of 0 breaks lines only at
    // newlines.
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, e.text.c_str(), SDL_Color{255, 255, 255, 255},
                                                    static_cast<Uint32>(e.wrap > 0 ? e.wrap : 0));
    if (s) {
      // This frees s, so it must not be used or freed afterwards.
      const RgbaPixels p = TakeRgbaPixels(s);
      if (p.ok) {
        e.tex = MakeTexture(p.w, p.h, p.px.data(), false, true);
        ++renders;
      }
    } else {
      log_.Errorf("text", "cannot render a label: {}", TTF_GetError());
    }
  }
}

}  // namespace lf
