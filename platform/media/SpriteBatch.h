// Batched textured quads: the sprite renderer's only draw path. Quads are
// collected in draw order; consecutive quads on the same texture share a draw
// call, and the whole pass is uploaded once when it ends.
//
//   batch.Begin(xform, maxValue);
//   batch.Quad(tex, corners);   // many
//   batch.End();                // uploads and draws
#pragma once

#include <epoxy/gl.h>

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

class SpriteBatch {
 public:
  bool Init(Log& log);
  // xform maps vertex positions to clip space: clip = pos * (x, y) + (z, w).
  void Begin(const float xform[4], float maxValue);
  // Corners in the order top-left, top-right, bottom-left, bottom-right.
  void Quad(GLuint texture, const SpriteVertex corners[4]);
  void End();

  int drawCalls = 0;  // since the last ResetStats
  int quads = 0;
  void ResetStats() { drawCalls = 0; quads = 0; }

 private:
  struct Run { GLuint texture; int firstQuad; int quadCount; };
  void GrowIndices(int quadCount);

  GlProgram program_;
  GlVertexArray vao_;
  GlBuffer vbo_, ibo_;
  GLint locXform_ = -1, locMax_ = -1, locTex_ = -1;
  int indexQuads_ = 0;
  float xform_[4] = {1, 1, 0, 0};
  float maxValue_ = 1;
  std::vector<SpriteVertex> verts_;
  std::vector<Run> runs_;
  std::vector<GLuint> indexScratch_;
};

}  // namespace lf
