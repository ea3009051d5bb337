// The browser's window: a WebGL 2 context on the page's <canvas id="canvas">
// drawing with the same passes and shaders as the desktop (GlRenderer_Passes,
// GlRenderer_Scene), sprites decoded by the browser while the asset package
// loaded, and pointer, key and text input from the page.
//
// Input: the mouse and the first finger are the one pointer the game expects;
// other fingers are ignored until every finger is up. Text fields are edited
// in a real <input> element placed over the field, so phone keyboards and
// IMEs work; what it holds is handed to the field each frame.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/media/GlRendererImpl.h"
#include "platform/media/MediaBackends.h"
#include "platform/web/WebBackends.h"

extern "C" char* emscripten_get_preloaded_image_data(const char* path, int* w, int* h);

namespace lf {

namespace {

// The page has one canvas and so one context.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE g_context = 0;
constexpr const char* kCanvas = "#canvas";

struct WebPointer {
  GlRenderer::Impl* self = nullptr;
  long touch = -1;       // the finger that is the pointer, -1: none
  int fingersDown = 0;
  bool mouseDown = false;
};
WebPointer g_pointer;

// The text field's element. Shows it over the field (CSS pixels) or hides it.
EM_JS(void, lf_web_text_show, (int show, float x, float y, float w, float h, const char* text, int masked), {
  let el = document.getElementById("lf-text");
  if (!el) return;
  if (!show) { el.style.display = "none"; el.blur(); return; }
  el.type = masked ? "password" : "text";
  el.style.left = x + "px"; el.style.top = y + "px"; el.style.width = w + "px"; el.style.height = h + "px";
  el.style.fontSize = Math.max(12, h * 0.5) + "px";
  el.style.display = "block";
  el.value = UTF8ToString(text);
  el.focus();
});
// The element's value when it changed since the last call (malloc'd, caller frees), else null.
EM_JS(char*, lf_web_text_take, (), {
  const el = document.getElementById("lf-text");
  if (!el || el.lfTaken === el.value || el.lfComposing) return 0;
  el.lfTaken = el.value;
  return allocateUTF8(el.value);
});
EM_JS(void, lf_web_text_set, (const char* text), {
  const el = document.getElementById("lf-text");
  if (el) { el.value = UTF8ToString(text); el.lfTaken = el.value; }
});
EM_JS(int, lf_web_text_enter, (), {
  const el = document.getElementById("lf-text");
  if (!el || !el.lfEnter) return 0;
  el.lfEnter = false;
  return 1;
});
EM_JS(char*, lf_web_text_composition, (), {
  const el = document.getElementById("lf-text");
  return allocateUTF8(el && el.lfComposing ? (el.lfComposition || "") : "");
});
EM_JS(double, lf_web_pixel_ratio, (), { return window.devicePixelRatio || 1; });

bool ToDesign(float cssX, float cssY, float& dx, float& dy) {
  return g_pointer.self && g_pointer.self->WindowToDesign(cssX, cssY, dx, dy);
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void*) {
  if (!g_pointer.self || e->button != 0) return EM_FALSE;
  Input& in = g_pointer.self->app.input();
  float dx = 0, dy = 0;
  ToDesign(static_cast<float>(e->targetX), static_cast<float>(e->targetY), dx, dy);
  if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
    g_pointer.mouseDown = true;
    in.PointerDown(dx, dy, 0);
  } else if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
    if (!g_pointer.mouseDown) return EM_FALSE;
    g_pointer.mouseDown = false;
    in.PointerUp(dx, dy, 0);
  } else {
    in.PointerMove(dx, dy, 0);
  }
  return EM_FALSE;  // the page keeps focus handling (the text element)
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void*) {
  if (!g_pointer.self) return EM_FALSE;
  Input& in = g_pointer.self->app.input();
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    float dx = 0, dy = 0;
    ToDesign(static_cast<float>(t.targetX), static_cast<float>(t.targetY), dx, dy);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
      // A second finger while one is the pointer is ignored, as is any finger
      // that lands while others are still down.
      if (g_pointer.fingersDown++ == 0 && g_pointer.touch < 0) {
        g_pointer.touch = t.identifier;
        in.PointerDown(dx, dy, 0);
      }
    } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
      if (t.identifier == g_pointer.touch) in.PointerMove(dx, dy, 0);
    } else {  // end or cancel
      g_pointer.fingersDown = std::max(0, g_pointer.fingersDown - 1);
      if (t.identifier == g_pointer.touch) {
        g_pointer.touch = -1;
        in.PointerUp(dx, dy, 0);
      }
    }
  }
  return EM_TRUE;  // no mouse events made from touches, no scrolling
}

EM_BOOL OnKey(int, const EmscriptenKeyboardEvent* e, void*) {
  if (!g_pointer.self) return EM_FALSE;
  const std::string key = e->key;
  if (key == "Escape" || key == "GoBack" || key == "BrowserBack") {
    g_pointer.self->app.input().PressBack();
    return EM_TRUE;
  }
  return EM_FALSE;
}

}  // namespace

GlRenderer::Impl::~Impl() {
  if (g_pointer.self == this) g_pointer = WebPointer{};
  if (g_context) emscripten_webgl_make_context_current(g_context);
  gpu.reset();
  if (g_context) emscripten_webgl_destroy_context(g_context);
  g_context = 0;
}

bool GlRenderer::Impl::Init(const MediaOptions& opts) {
  assetDir = opts.assetDir;
  hidden = false;
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.alpha = EM_FALSE;
  attrs.depth = EM_FALSE;
  attrs.stencil = EM_FALSE;
  attrs.antialias = EM_FALSE;
  attrs.premultipliedAlpha = EM_TRUE;
  attrs.majorVersion = 2;
  attrs.minorVersion = 0;
  g_context = emscripten_webgl_create_context(kCanvas, &attrs);
  if (g_context <= 0) {
    log.Error("render", "this browser offers no WebGL 2");
    g_context = 0;
    return false;
  }
  emscripten_webgl_make_context_current(g_context);
  // Float colour targets carry the HDR scene and its bloom.
  if (!emscripten_webgl_enable_extension(g_context, "EXT_color_buffer_float"))
    log.Warn("render", "EXT_color_buffer_float is missing; the glow may not draw");
  if (!InitGpu()) return false;
  EnsureTargets();
  g_pointer = WebPointer{};
  g_pointer.self = this;
  emscripten_set_mousedown_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnMouse);
  emscripten_set_touchstart_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchmove_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchend_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchcancel_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  log.Infof("render", "canvas {}x{}, {} on {}", outW, outH, reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            renderer ? renderer : "?");
  return true;
}

bool GlRenderer::Impl::MakeCurrent() {
  if (!g_context || !gpu) return false;
  emscripten_webgl_make_context_current(g_context);
  return true;
}

void GlRenderer::Impl::EnsureTargets() {
  // The canvas is laid out by the page; it draws at the display's pixel density.
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size(kCanvas, &cssW, &cssH);
  const double ratio = lf_web_pixel_ratio();
  const int w = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
  const int h = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
  int cw = 0, ch = 0;
  emscripten_get_canvas_element_size(kCanvas, &cw, &ch);
  if (cw != w || ch != h) emscripten_set_canvas_element_size(kCanvas, w, h);
  Resize(w, h);
}

Texture GlRenderer::Impl::LoadSprite(const std::string& path) {
  int w = 0, h = 0;
  Texture t;
  // Decoded by the browser when the asset package loaded.
  if (char* px = emscripten_get_preloaded_image_data(path.c_str(), &w, &h)) {
    t = MakeTexture(w, h, px, true, true);
    std::free(px);
  }
  return t;
}

void GlRenderer::Render(App&) {
  if (!impl_->MakeCurrent()) return;
  // The browser presents the canvas when the frame's callback returns.
  impl_->RenderFrame(true, false);
}

void GlRenderer::Impl::LimitFrameRate() {}  // the browser paces frames

bool GlRenderer::SaveScreenshot(const std::string&) {
  impl_->log.Warn("render", "screenshots are taken by the browser here");
  return false;
}

bool GlRenderer::Impl::WindowToDesign(float wx, float wy, float& dx, float& dy) const {
  // CSS pixels of the canvas to drawable pixels, then as on the desktop.
  const float ratio = static_cast<float>(lf_web_pixel_ratio());
  const float px = wx * ratio - vpX;
  const float py = (outH - wy * ratio) - vpY;
  dx = px / scale;
  dy = py / scale;
  return dx >= 0 && dy >= 0 && dx <= App::kDesignWidth && dy <= App::kDesignHeight;
}

void GlRenderer::Impl::Pump(App&) {
  if (MakeCurrent()) EnsureTargets();
  TextField* focused = app.input().Focused();
  if (focused && !textInput) {
    float x = 0, y = 0, w = 0, h = 0;
    if (auto* r = focused->node().Get<UiRect>()) {
      const UiRect::Rect rc = r->CanvasRect();
      const float toCss = 1.0f / static_cast<float>(lf_web_pixel_ratio());
      x = (vpX + rc.x * scale) * toCss;
      y = (outH - vpY - (rc.y + rc.h) * scale) * toCss;
      w = rc.w * scale * toCss;
      h = rc.h * scale * toCss;
    }
    lf_web_text_show(1, x, y, w, h, focused->text.c_str(), focused->masked);
    textInput = true;
  } else if (!focused && textInput) {
    lf_web_text_show(0, 0, 0, 0, 0, "", 0);
    textInput = false;
    app.input().SetComposition("");
  }
  if (!focused) return;
  if (char* value = lf_web_text_take()) {
    const std::string typed = value;
    std::free(value);
    if (typed != focused->text) {
      focused->SetText(typed);  // filtered and limited as typing is
      if (focused->text != typed) lf_web_text_set(focused->text.c_str());
    }
  }
  if (char* comp = lf_web_text_composition()) {
    app.input().SetComposition(comp);
    std::free(comp);
  }
  if (lf_web_text_enter()) app.input().TypeEnter();
}

void GlRenderer::Impl::HandleEvent(const SDL_Event&) {}  // the desktop's SDL events; none here

namespace web {

bool DesignToPage(float dx, float dy, float& x, float& y) {
  const GlRenderer::Impl* r = g_pointer.self;
  if (!r) return false;
  const float toCss = 1.0f / static_cast<float>(lf_web_pixel_ratio());
  x = (r->vpX + dx * r->scale) * toCss;
  y = (r->outH - (r->vpY + dy * r->scale)) * toCss;
  return true;
}

}  // namespace web

}  // namespace lf
