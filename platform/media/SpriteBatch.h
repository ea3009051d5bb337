// Batched textured quads: the sprite renderer's only draw path. A pass's
// quads are first recorded in draw order into a QuadList (consecutive quads on
// the same texture share a run); Draw uploads a list once and issues one draw
// call a run. Recording touches no GL state, so a frame can be compared with
// the last one drawn before anything is drawn.
//
//   batch.Begin(list, xform, maxValue);
//   batch.Quad(tex, corners);   // many
//   batch.End();                // the list is complete
//   batch.Draw(list);           // uploads and draws
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/media/GlResources.h"

namespace lf {

class Log;

struct SpriteVertex {
  float x, y;         // design pixels, y up (or whatever uXform maps)
  float u, v;
  float r, g, b, a;   // tint, used as stored (channels above 1 allowed)
  float ar, ag, ab, aa;  // gradient added over the ink: rgb times aa
};

// One pass's quads. Lists keep their storage: recording a frame like the
// last one allocates nothing.
struct QuadList {
  struct Run { GLuint texture; int firstQuad; int quadCount; };
  struct Box { float x0, y0, x1, y1; };
  float xform[4] = {1, 1, 0, 0};
  float maxValue = 1;
  std::vector<SpriteVertex> verts;
  std::vector<Run> runs;
  std::vector<Box> runBoxes;  // each run's bounds (made by End)

  // The same quads with the same textures and the same mapping, bit for bit.
  bool SameAs(const QuadList& o) const {
    return std::memcmp(xform, o.xform, sizeof xform) == 0 && maxValue == o.maxValue &&
           verts.size() == o.verts.size() && runs.size() == o.runs.size() &&
           (verts.empty() || std::memcmp(verts.data(), o.verts.data(), verts.size() * sizeof(SpriteVertex)) == 0) &&
           (runs.empty() || std::memcmp(runs.data(), o.runs.data(), runs.size() * sizeof(Run)) == 0);
  }
  // How many leading quads the two lists share (same corners, same textures,
  // same mapping).
  size_t CommonPrefix(const QuadList& o) const;
  // How many quads from `at` on are those of o from `oAt` on (same corners,
  // same textures, same mapping).
  size_t CommonRun(size_t at, const QuadList& o, size_t oAt) const;
  // How many trailing quads the two lists share, at most `limit`.
  size_t CommonSuffix(const QuadList& o, size_t limit) const;
  size_t Quads() const { return verts.size() / 4; }
  // The design-pixel area of quads [0, n).
  double Area(size_t n) const;
  void CopyFrom(const QuadList& o) {
    std::memcpy(xform, o.xform, sizeof xform);
    maxValue = o.maxValue;
    verts.assign(o.verts.begin(), o.verts.end());
    runs.assign(o.runs.begin(), o.runs.end());
    runBoxes.assign(o.runBoxes.begin(), o.runBoxes.end());
  }
};

class SpriteBatch {
 public:
  bool Init(Log& log);
  // Starts recording into `into` (cleared). xform maps vertex positions to
  // clip space: clip = pos * (x, y) + (z, w).
  void Begin(QuadList& into, const float xform[4], float maxValue);
  // Corners in the order top-left, top-right, bottom-left, bottom-right.
  void Quad(GLuint texture, const SpriteVertex corners[4]);
  void End();
  // Uploads the list and draws its quads [fromQuad, toQuad) into the bound
  // target; upload false draws again from the list uploaded last. With clip
  // (x0, y0, x1, y1 in the list's units), runs wholly outside it are skipped.
  void Draw(const QuadList& list, size_t fromQuad = 0, size_t toQuad = SIZE_MAX, bool upload = true,
            const QuadList::Box* clip = nullptr);

  int drawCalls = 0;  // since the last ResetStats
  int quads = 0;
  void ResetStats() { drawCalls = 0; quads = 0; }

 private:
  void GrowIndices(int quadCount);

  GlProgram program_;
  GlVertexArray vao_;
  GlBuffer vbo_, ibo_;
  GLint locXform_ = -1, locMax_ = -1, locTex_ = -1;
  int indexQuads_ = 0;
  QuadList* list_ = nullptr;  // being recorded
  std::vector<GLuint> indexScratch_;
};

}  // namespace lf
