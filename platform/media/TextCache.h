// Rendered text labels, cached by (text, pixel size, weight, wrap width,
// alignment): an unchanged label costs one hash lookup per frame and no
// rendering. Fonts come from fontconfig: DejaVu Sans for Latin text and a
// Japanese face (IPAGothic, else any face fontconfig has for Japanese) for
// text with characters DejaVu lacks. Labels unused for a few seconds are freed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/media/GlResources.h"

typedef struct _TTF_Font TTF_Font;

namespace lf {

class Log;

class TextCache {
 public:
  explicit TextCache(Log& log);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // False when no font at all could be found (text is then not drawn).
  bool Init();
  bool Ready() const { return !faces_[0].empty(); }
  // hAlign: 0 left, 1 centre, 2 right (lines of wrapped text). wrapPx 0:
  // break at newlines only. nullptr for empty text or a rendering failure.
  const Texture* Get(std::string_view text, int pxSize, bool bold, int wrapPx, int hAlign, uint64_t frame);
  // Frees labels not used since `frame - keepFrames`.
  void Sweep(uint64_t frame, uint64_t keepFrames = 300);

  int renders = 0;  // labels rendered so far (tests: a cached label renders once)
  // The textures of labels rendered since the renderer last took them (a
  // freed label's name may come back with other pixels).
  std::vector<GLuint> fresh;
  size_t Size() const { return entries_.size(); }
  bool HasJapaneseFace() const { return !faces_[2].empty(); }

 private:
  struct Entry {
    std::string text;
    int px = 0, wrap = 0, align = 0;
    bool bold = false;
    Texture tex;
    uint64_t lastUsed = 0;
  };
  TTF_Font* Font(int face, int px);
  int FaceFor(std::string_view text, bool bold);
  // The backend's half: draws e's label into e.tex (white, premultiplied);
  // leaves e.tex empty when it cannot. The lookup and the sweep are shared.
  void Render(Entry& e);

  Log& log_;
  bool ttfInit_ = false;
  std::string faces_[3];  // regular, bold, Japanese
  std::map<std::pair<int, int>, TTF_Font*> fonts_;
  std::unordered_map<uint64_t, Entry> entries_;
};

}  // namespace lf
