#include "platform/media/GlResources.h"

#include <vector>

#include "platform/Log.h"

namespace lf {

void DeleteTexture(GLuint id) { glDeleteTextures(1, &id); }
void DeleteFramebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
void DeleteBuffer(GLuint id) { glDeleteBuffers(1, &id); }
void DeleteVertexArray(GLuint id) { glDeleteVertexArrays(1, &id); }
void DeleteProgram(GLuint id) { glDeleteProgram(id); }

namespace {

// Colour channels scaled by alpha, so linear filtering never pulls in the
// (black) colour of transparent texels at a sprite's edge.
std::vector<uint8_t> Premultiplied(int w, int h, const void* rgba) {
  const auto* src = static_cast<const uint8_t*>(rgba);
  std::vector<uint8_t> out(src, src + static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    for (int k = 0; k < 3; ++k) out[i + k] = static_cast<uint8_t>((out[i + k] * a + 127) / 255);
  }
  return out;
}

// The same shader bodies compile as desktop GLSL 3.30 and as GLSL ES 3.00 (WebGL 2).
#ifdef __EMSCRIPTEN__
constexpr const char* kGlslVersion = "#version 300 es\n";
#else
constexpr const char* kGlslVersion = "#version 330 core\n";
#endif

GLuint Compile(Log& log, const char* name, GLenum type, const char* body) {
  const char* parts[] = {kGlslVersion, body};
  GLuint s = glCreateShader(type);
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char msg[2048] = {};
    glGetShaderInfoLog(s, sizeof msg, nullptr, msg);
    log.Errorf("render", "shader {} ({}) did not compile: {}", name, type == GL_VERTEX_SHADER ? "vertex" : "fragment", msg);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

Texture MakeTexture(int w, int h, const void* rgba, bool mipmaps, bool premultiply) {
  Texture t;
  GLuint id = 0;
  glGenTextures(1, &id);
  t.id = GlTexture(id);
  t.w = w;
  t.h = h;
  if (rgba) {
    const auto* px = static_cast<const uint8_t*>(rgba);
    const size_t n = static_cast<size_t>(w) * h * 4;
    t.opaque = true;
    for (size_t i = 3; i < n && t.opaque; i += 4) t.opaque = px[i] == 255;
  }
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> pm;
  if (premultiply && rgba) { pm = Premultiplied(w, h, rgba); rgba = pm.data(); }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    // Nearest mip level, filtered within it: software GL pays dearly for trilinear.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  return t;
}

void UpdateTexture(Texture& t, int w, int h, const void* rgba) {
  if (!t.id || t.w != w || t.h != h) {
    t = MakeTexture(w, h, rgba, false, false);
    return;
  }
  t.opaque = false;  // not looked at again
  glBindTexture(GL_TEXTURE_2D, t.id.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

bool RenderTarget::Make(int width, int height, bool hdr) {
  w = width < 1 ? 1 : width;
  h = height < 1 ? 1 : height;
  GLuint tex = 0, fb = 0;
  glGenTextures(1, &tex);
  color = GlTexture(tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, hdr ? GL_RGBA16F : GL_RGBA8, w, h, 0, GL_RGBA, hdr ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenFramebuffers(1, &fb);
  fbo = GlFramebuffer(fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

void RenderTarget::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.get());
  glViewport(0, 0, w, h);
}

GlProgram MakeProgram(Log& log, const char* name, const char* vertex, const char* fragment) {
  GLuint vs = Compile(log, name, GL_VERTEX_SHADER, vertex);
  GLuint fs = Compile(log, name, GL_FRAGMENT_SHADER, fragment);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return {};
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char msg[2048] = {};
    glGetProgramInfoLog(p, sizeof msg, nullptr, msg);
    log.Errorf("render", "shader {} did not link: {}", name, msg);
    glDeleteProgram(p);
    return {};
  }
  return GlProgram(p);
}

namespace shaders {

// Sprites, text and particles: one premultiplied-alpha shader. aAdd is the
// four-corner gradient (rgb times its alpha) added over the sprite's ink.
// uMaxValue 1 clamps like an 8-bit target would; the float target passes
// channels above 1 on to the bloom.
const char* kSpriteVs = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aAdd;
uniform vec4 uXform;
out vec2 vUv;
out vec4 vColor;
out vec3 vAdd;
void main() {
  vUv = aUv;
  vColor = aColor;
  vAdd = aAdd.rgb * aAdd.a;
  gl_Position = vec4(aPos * uXform.xy + uXform.zw, 0.0, 1.0);
}
)";

const char* kSpriteFs = R"(
precision highp float;
uniform sampler2D uTex;
uniform float uMaxValue;
in vec2 vUv;
in vec4 vColor;
in vec3 vAdd;
out vec4 fragColor;
void main() {
  vec4 t = texture(uTex, vUv);
  float a = t.a * vColor.a;
  vec3 rgb = (t.rgb * vColor.rgb + vAdd * t.a) * vColor.a;
  fragColor = vec4(min(rgb, vec3(uMaxValue * a)), a);
}
)";

const char* kFullscreenVs = R"(
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Quarter-size bright pass: four bilinear taps average a 4 x 4 block. Each tap
// is capped so that one tint of 171 does not flood the frame; what is left
// above the threshold glows, written divided by the cap to fit 8 bits.
const char* kBrightFs = R"(
precision highp float;
uniform sampler2D uSrc;
uniform vec2 uTexel;
uniform float uThreshold;
uniform float uCap;
in vec2 vUv;
out vec4 fragColor;
vec3 Tap(vec2 uv) {
  vec3 c = max(texture(uSrc, uv).rgb, vec3(0.0));
  float m = max(c.r, max(c.g, c.b));
  return m > uCap ? c * (uCap / m) : c;
}
void main() {
  vec3 c = 0.25 * (Tap(vUv + uTexel * vec2(-1.0, -1.0)) + Tap(vUv + uTexel * vec2(1.0, -1.0)) +
                   Tap(vUv + uTexel * vec2(-1.0, 1.0)) + Tap(vUv + uTexel * vec2(1.0, 1.0)));
  float m = max(c.r, max(c.g, c.b));
  float w = max(m - uThreshold, 0.0) / max(m, 1e-4);
  fragColor = vec4(c * (w / uCap), 1.0);
}
)";

// Nine-tap Gaussian in five bilinear fetches along uDir (one texel, H or V).
const char* kBlurFs = R"(
precision highp float;
uniform sampler2D uSrc;
uniform vec2 uDir;
in vec2 vUv;
out vec4 fragColor;
void main() {
  vec3 c = texture(uSrc, vUv).rgb * 0.2270270270;
  c += (texture(uSrc, vUv + uDir * 1.3846153846).rgb + texture(uSrc, vUv - uDir * 1.3846153846).rgb) * 0.3162162162;
  c += (texture(uSrc, vUv + uDir * 3.2307692308).rgb + texture(uSrc, vUv - uDir * 3.2307692308).rgb) * 0.0702702703;
  fragColor = vec4(c, 1.0);
}
)";

// Bloom composite and tone mapping. The scene is fetched texel for texel
// (uOffset: where the viewport starts in the target); uIntensity includes the
// cap the glow was divided by. The curve is linear up to a knee and a
// Reinhard shoulder above it, applied to the largest channel and scaled onto
// the others: hue survives, so the purple and green tints (channels far above
// 1) stay purple and green instead of clipping to white; a touch of
// desaturation on very bright pixels reads as glow.
const char* kCompositeFs = R"(
precision highp float;
uniform sampler2D uScene;
uniform sampler2D uBloom;
uniform float uIntensity;
uniform float uExposure;
uniform ivec2 uOffset;
in vec2 vUv;
out vec4 fragColor;
void main() {
  vec3 scene = texelFetch(uScene, ivec2(gl_FragCoord.xy) - uOffset, 0).rgb;
  vec3 hdr = scene + texture(uBloom, vUv).rgb * uIntensity;
  hdr = max(hdr * uExposure, vec3(0.0));
  float m = max(hdr.r, max(hdr.g, hdr.b));
  const float knee = 0.75;
  float x = max(m - knee, 0.0) * (1.0 / (1.0 - knee));
  float mapped = min(m, knee) + (1.0 - knee) * x / (1.0 + x);
  vec3 c = hdr * (mapped / max(m, 1e-4));
  float y = 0.05 * max(m - 1.0, 0.0);
  float d = 0.2 * y / (1.0 + y);
  fragColor = vec4(mix(c, vec3(mapped), d), 1.0);
}
)";

}  // namespace shaders

}  // namespace lf
