#include "platform/media/SpriteBatch.h"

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
  verts_.reserve(4096);
  runs_.reserve(256);
  return true;
}

void SpriteBatch::GrowIndices(int quadCount) {
  if (quadCount <= indexQuads_) return;
  int n = indexQuads_ > 0 ? indexQuads_ : 1024;
  while (n < quadCount) n *= 2;
  indexScratch_.resize(static_cast<size_t>(n) * 6);
  for (int q = 0; q < n; ++q) {
    const GLuint b = static_cast<GLuint>(q) * 4;
    GLuint* o = &indexScratch_[static_cast<size_t>(q) * 6];
    o[0] = b; o[1] = b + 1; o[2] = b + 2; o[3] = b + 2; o[4] = b + 1; o[5] = b + 3;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.get());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexScratch_.size() * sizeof(GLuint)),
               indexScratch_.data(), GL_STATIC_DRAW);
  indexScratch_.clear();
  indexScratch_.shrink_to_fit();
  indexQuads_ = n;
}

void SpriteBatch::Begin(const float xform[4], float maxValue) {
  for (int i = 0; i < 4; ++i) xform_[i] = xform[i];
  maxValue_ = maxValue;
  verts_.clear();
  runs_.clear();
}

void SpriteBatch::Quad(GLuint texture, const SpriteVertex corners[4]) {
  const int q = static_cast<int>(verts_.size() / 4);
  if (runs_.empty() || runs_.back().texture != texture) runs_.push_back(Run{texture, q, 0});
  ++runs_.back().quadCount;
  verts_.insert(verts_.end(), corners, corners + 4);
}

void SpriteBatch::End() {
  if (verts_.empty()) return;
  const int total = static_cast<int>(verts_.size() / 4);
  glUseProgram(program_.get());
  glUniform4fv(locXform_, 1, xform_);
  glUniform1f(locMax_, maxValue_);
  glUniform1i(locTex_, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_.get());
  GrowIndices(total);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
  // Orphan the old storage so the driver need not wait for the last frame.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts_.size() * sizeof(SpriteVertex)), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(verts_.size() * sizeof(SpriteVertex)), verts_.data());
  for (const Run& r : runs_) {
    glBindTexture(GL_TEXTURE_2D, r.texture);
    glDrawElements(GL_TRIANGLES, r.quadCount * 6, GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<size_t>(r.firstQuad) * 6 * sizeof(GLuint)));
    ++drawCalls;
  }
  quads += total;
  glBindVertexArray(0);
  verts_.clear();
  runs_.clear();
}

}  // namespace lf
