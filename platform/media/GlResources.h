// Owned OpenGL objects (move-only) and the shader sources of the renderer.
// Internal to platform/media. Every function here expects the renderer's GL
// context to be current.
#pragma once

#include <epoxy/gl.h>

#include <string>
#include <utility>

namespace lf {

class Log;

// A GL name that deletes itself.
template <void (*Delete)(GLuint)>
class GlName {
 public:
  GlName() = default;
  explicit GlName(GLuint id) : id_(id) {}
  ~GlName() { reset(); }
  GlName(GlName&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  GlName& operator=(GlName&& o) noexcept {
    if (this != &o) { reset(); id_ = std::exchange(o.id_, 0); }
    return *this;
  }
  GlName(const GlName&) = delete;
  GlName& operator=(const GlName&) = delete;
  GLuint get() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void reset() { if (id_) Delete(id_); id_ = 0; }

 private:
  GLuint id_ = 0;
};

void DeleteTexture(GLuint id);
void DeleteFramebuffer(GLuint id);
void DeleteBuffer(GLuint id);
void DeleteVertexArray(GLuint id);
void DeleteProgram(GLuint id);

using GlTexture = GlName<DeleteTexture>;
using GlFramebuffer = GlName<DeleteFramebuffer>;
using GlBuffer = GlName<DeleteBuffer>;
using GlVertexArray = GlName<DeleteVertexArray>;
using GlProgram = GlName<DeleteProgram>;

struct Texture {
  GlTexture id;
  int w = 0, h = 0;
  bool opaque = false;  // every texel's alpha is 1: a quad of it at full alpha hides what is under it
};

// Premultiplied RGBA8 texture from top-row-first pixels. mipmaps for sprites
// that are drawn smaller than they are stored.
Texture MakeTexture(int w, int h, const void* rgba, bool mipmaps, bool premultiply);
void UpdateTexture(Texture& t, int w, int h, const void* rgba);

// A colour target (RGBA8 or RGBA16F) with its framebuffer, linear filtering.
struct RenderTarget {
  GlTexture color;
  GlFramebuffer fbo;
  int w = 0, h = 0;
  bool Make(int width, int height, bool hdr);
  void Bind() const;
};

// Compiles and links; logs the driver's message and returns an empty program
// on failure. The sources have no #version line: it is added here (desktop
// 3.30 core; the bodies are also valid GLSL ES 3.00).
GlProgram MakeProgram(Log& log, const char* name, const char* vertex, const char* fragment);

namespace shaders {
extern const char* kSpriteVs;
extern const char* kSpriteFs;
extern const char* kFullscreenVs;
extern const char* kBrightFs;
extern const char* kBlurFs;
extern const char* kCompositeFs;
}  // namespace shaders

}  // namespace lf
