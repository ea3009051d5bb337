/*
 * Records textured quads into lists, compares recorded lists and draws ranges of them. Init must
 * succeed before Draw is used. Begin points list_ at the caller's QuadList, Quad appends four
 * vertices and extends or opens a run, and End computes the runs' bounds and lets go of the list.
 * The Common functions count equal quads in two lists without touching GL. Draw uploads the whole
 * list unless told not to, then issues a call for each run that meets the range and the clip.
 */
#include "platform/media/SpriteBatch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/Log.h"

namespace lf {

bool SpriteBatch::Init(Log& log) {
  program_ = MakeProgram(log, "sprite", shaders::kSpriteVs, shaders::kSpriteFs);
  if (!program_) return false;
  locXform_ = glGetUniformLocation(program_.get(), "uXform");
  locMax_ = glGetUniformLocation(program_.get(), "uMaxValue");
  locTex_ = glGetUniformLocation(program_.get(), "uTex");
  GLuint ids[2] = {};
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  vao_ = GlVertexArray(vao);
  glGenBuffers(2, ids);
  vbo_ = GlBuffer(ids[0]);
  ibo_ = GlBuffer(ids[1]);
  // The vertex array records the attribute layout and the index buffer binding, so Draw only has
  // to bind vao_. A vertex is 12 floats or 48 bytes: position at 0, texture coordinates at 8, tint
  // at 16, gradient at 32.
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.get());
  const GLsizei stride = sizeof(SpriteVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, r)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, ar)));
  GrowIndices(1024);
  glBindVertexArray(0);
  return true;
}

// Makes the index buffer big enough for quadCount quads, doubling from 1024: 3000 quads get room
// for 4096. vao_ must be bound, because the element buffer binding belongs to the bound vertex
// array. The indices depend only on the quad's number, so they serve any list and are rewritten
// only on growth.
void SpriteBatch::GrowIndices(int quadCount) {
  if (quadCount <= indexQuads_) return;
  int n = indexQuads_ > 0 ? indexQuads_ : 1024;
  while (n < quadCount) n *= 2;
  indexScratch_.resize(static_cast<size_t>(n) * 6);
  for (int q = 0; q < n; ++q) {
    const GLuint b = static_cast<GLuint>(q) * 4;
    GLuint* o = &indexScratch_[static_cast<size_t>(q) * 6];
    // Two triangles share the edge from top-right to bottom-left. Quad 1 has b = 4 and gives 4, 5,
    // 6 and 6, 5, 7.
    o[0] = b; o[1] = b + 1; o[2] = b + 2; o[3] = b + 2; o[4] = b + 1; o[5] = b + 3;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.get());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexScratch_.size() * sizeof(GLuint)),
               indexScratch_.data(), GL_STATIC_DRAW);
  indexScratch_.clear();
  indexScratch_.shrink_to_fit();
  indexQuads_ = n;
}

// Keeps a pointer to the list until End, so the list must stay alive and in place while it is
// recorded. Clearing a vector keeps its capacity, so the reserves below matter only for a new
// list.
void SpriteBatch::Begin(QuadList& into, const float xform[4], float maxValue) {
  for (int i = 0; i < 4; ++i) into.xform[i] = xform[i];
  into.maxValue = maxValue;
  into.verts.clear();
  into.runs.clear();
  if (into.verts.capacity() == 0) into.verts.reserve(4096);
  if (into.runs.capacity() == 0) into.runs.reserve(256);
  list_ = &into;
}

void SpriteBatch::Quad(GLuint texture, const SpriteVertex corners[4]) {
  if (!list_) return;
  auto& runs = list_->runs;
  auto& verts = list_->verts;
  const int q = static_cast<int>(verts.size() / 4);
  // Runs are not merged across other textures, as that would change the draw order: textures 5, 5,
  // 7, 5 give runs of 2, 1 and 1 quads.
  if (runs.empty() || runs.back().texture != texture) runs.push_back(QuadList::Run{texture, q, 0});
  ++runs.back().quadCount;
  verts.insert(verts.end(), corners, corners + 4);
}

void SpriteBatch::End() {
  if (!list_) return;
  auto& boxes = list_->runBoxes;
  boxes.clear();
  for (const QuadList::Run& r : list_->runs) {
    // The bounds start inverted, so the first finite vertex replaces all four.
    QuadList::Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    const size_t v0 = static_cast<size_t>(r.firstQuad) * 4, v1 = v0 + static_cast<size_t>(r.quadCount) * 4;
    for (size_t v = v0; v < v1; ++v) {
      const SpriteVertex& p = list_->verts[v];
      b.x0 = std::min(b.x0, p.x);
      b.y0 = std::min(b.y0, p.y);
      b.x1 = std::max(b.x1, p.x);
      b.y1 = std::max(b.y1, p.y);
    }
    boxes.push_back(b);
  }
  list_ = nullptr;
}

size_t QuadList::CommonPrefix(const QuadList& o) const {
  // Under another mapping equal vertices land elsewhere in the target, so nothing counts as
  // shared.
  if (std::memcmp(xform, o.xform, sizeof xform) != 0 || maxValue != o.maxValue) return 0;
  const size_t nv = std::min(verts.size(), o.verts.size());
  size_t v = 0;
  while (v < nv && std::memcmp(&verts[v], &o.verts[v], sizeof(SpriteVertex)) == 0) ++v;
  // Only whole quads count: 10 equal vertices give 2.
  size_t n = v / 4;
  // Cut at the first quad drawn with another texture.
  size_t ia = 0, ib = 0, q = 0;
  // Equal vertices can still use different textures, so both run lists are walked together,
  // jumping to the nearer run end. With ends at 3 and 5, q becomes 3 and only the list whose run
  // ended moves on.
  while (q < n && ia < runs.size() && ib < o.runs.size()) {
    const Run& a = runs[ia];
    const Run& b = o.runs[ib];
    if (a.texture != b.texture) return q;
    const size_t endA = static_cast<size_t>(a.firstQuad + a.quadCount);
    const size_t endB = static_cast<size_t>(b.firstQuad + b.quadCount);
    q = std::min({endA, endB, n});
    if (q == endA) ++ia;
    if (q == endB) ++ib;
  }
  return std::min(q, n);
}

size_t QuadList::CommonSuffix(const QuadList& o, size_t limit) const {
  if (std::memcmp(xform, o.xform, sizeof xform) != 0 || maxValue != o.maxValue) return 0;
  const size_t na = Quads(), nb = o.Quads();
  // A caller that passes the quads left after a common prefix as limit keeps the two counts from
  // overlapping.
  limit = std::min({limit, na, nb});
  // Runs are walked from the back alongside the quads.
  size_t ia = runs.size(), ib = o.runs.size(), n = 0;
  while (n < limit) {
    // Quads are paired from the ends, as the lengths may differ: with 5 and 8 quads, n = 0
    // compares quad 4 with quad 7.
    const size_t qa = na - 1 - n, qb = nb - 1 - n;
    while (ia > 0 && static_cast<size_t>(runs[ia - 1].firstQuad) > qa) --ia;
    while (ib > 0 && static_cast<size_t>(o.runs[ib - 1].firstQuad) > qb) --ib;
    if (ia == 0 || ib == 0 || runs[ia - 1].texture != o.runs[ib - 1].texture) break;
    if (std::memcmp(&verts[qa * 4], &o.verts[qb * 4], 4 * sizeof(SpriteVertex)) != 0) break;
    ++n;
  }
  return n;
}

size_t QuadList::CommonRun(size_t at, const QuadList& o, size_t oAt) const {
  if (std::memcmp(xform, o.xform, sizeof xform) != 0 || maxValue != o.maxValue) return 0;
  const size_t na = Quads(), nb = o.Quads();
  size_t ia = 0, ib = 0, n = 0;
  // The run cursors only move forward, since qa and qb only grow. Quad adds a run with the first
  // vertices, so a recorded list that has quads also has a run to index.
  while (at + n < na && oAt + n < nb) {
    const size_t qa = at + n, qb = oAt + n;
    while (ia + 1 < runs.size() && static_cast<size_t>(runs[ia + 1].firstQuad) <= qa) ++ia;
    while (ib + 1 < o.runs.size() && static_cast<size_t>(o.runs[ib + 1].firstQuad) <= qb) ++ib;
    if (runs[ia].texture != o.runs[ib].texture) break;
    if (std::memcmp(&verts[qa * 4], &o.verts[qb * 4], 4 * sizeof(SpriteVertex)) != 0) break;
    ++n;
  }
  return n;
}

double QuadList::Area(size_t n) const {
  double area = 0;
  for (size_t q = 0; q < n && q * 4 + 2 < verts.size(); ++q) {
    const SpriteVertex& a = verts[q * 4];
    const SpriteVertex& b = verts[q * 4 + 1];
    const SpriteVertex& c = verts[q * 4 + 2];
    // The cross product of the top and left edges is the area of a parallelogram, so rotated quads
    // count correctly. A 100 by 50 quad gives 5000, and overlapping quads are counted separately.
    area += std::fabs(static_cast<double>((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)));
  }
  return area;
}

void SpriteBatch::Draw(const QuadList& list, size_t fromQuad, size_t toQuad, bool upload, const QuadList::Box* clip) {
  const size_t all = list.verts.size() / 4;
  // Clamping comes before the casts to int below, as the default toQuad is SIZE_MAX.
  toQuad = std::min(toQuad, all);
  if (fromQuad >= toQuad) return;
  const int total = static_cast<int>(all);
  glUseProgram(program_.get());
  glUniform4fv(locXform_, 1, list.xform);
  glUniform1f(locMax_, list.maxValue);
  glUniform1i(locTex_, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_.get());
  // Sized for the whole list, because a range deep in it uses indices just as deep. It has to
  // follow the vertex array bind above.
  GrowIndices(total);
  if (upload) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
    const auto bytes = static_cast<GLsizeiptr>(list.verts.size() * sizeof(SpriteVertex));
    // Orphan the old storage so the driver need not wait for the last frame.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, list.verts.data());
  }
  const int from = static_cast<int>(fromQuad), to = static_cast<int>(toQuad);
  const bool boxed = clip && list.runBoxes.size() == list.runs.size();
  for (size_t i = 0; i < list.runs.size(); ++i) {
    const QuadList::Run& r = list.runs[i];
    // Cuts the run to the range. A run of quads 10 to 19 with the range [15, 40) gives first 15
    // and count 5; a run outside the range gives zero or less.
    const int first = std::max(r.firstQuad, from), count = std::min(r.firstQuad + r.quadCount, to) - first;
    if (count <= 0) continue;
    if (boxed) {
      // Not finite bounds fail every test and are drawn.
      const QuadList::Box& b = list.runBoxes[i];
      if (b.x0 > clip->x1 || b.x1 < clip->x0 || b.y0 > clip->y1 || b.y1 < clip->y0) continue;
    }
    glBindTexture(GL_TEXTURE_2D, r.texture);
    // The last argument is a byte offset into the index buffer: first = 3 starts at byte 72, where
    // the index is 12, that quad's first vertex.
    glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<size_t>(first) * 6 * sizeof(GLuint)));
    ++drawCalls;
  }
  quads += to - from;
  (void)total;
  glBindVertexArray(0);
}

}  // namespace lf
