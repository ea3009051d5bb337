// SDL events to App input: mouse and touch become pointer events in design
// pixels, Escape and the Android back key the back key, text input and IME
// composition go to the focused text field, closing the window quits.
#include <cmath>

#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/media/GlRendererImpl.h"

namespace lf {

namespace {

// Several windows may share the process (and SDL's one event queue): each
// renderer takes its own window's events and those of no window, and leaves
// the rest queued for the others. Events of windows that are gone are dropped.
struct PumpContext {
  GlRenderer::Impl* self;
};

Uint32 EventWindow(const SDL_Event& e, bool& hasWindow) {
  hasWindow = true;
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN: case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_FINGERDOWN: case SDL_FINGERUP: case SDL_FINGERMOTION: return e.tfinger.windowID;
    default: hasWindow = false; return 0;
  }
}

int TakeEvent(void* userdata, SDL_Event* e) {
  auto* ctx = static_cast<PumpContext*>(userdata);
  bool hasWindow = false;
  const Uint32 id = EventWindow(*e, hasWindow);
  if (hasWindow && id != 0 && id != ctx->self->windowId) return SDL_GetWindowFromID(id) ? 1 : 0;
  ctx->self->HandleEvent(*e);
  return 0;  // handled: remove from the queue
}

}  // namespace

bool GlRenderer::Impl::WindowToDesign(float wx, float wy, float& dx, float& dy) const {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  // Window coordinates to drawable pixels (they differ on high-density displays).
  const float sx = ww > 0 ? static_cast<float>(outW) / ww : 1, sy = wh > 0 ? static_cast<float>(outH) / wh : 1;
  const float px = wx * sx - vpX;
  const float py = (outH - wy * sy) - vpY;  // y up from the viewport's bottom
  dx = px / scale;
  dy = py / scale;
  return dx >= 0 && dy >= 0 && dx <= App::kDesignWidth && dy <= App::kDesignHeight;
}

void GlRenderer::Impl::HandleEvent(const SDL_Event& e) {
  Input& in = app.input();
  float dx = 0, dy = 0;
  switch (e.type) {
    case SDL_QUIT:
      app.Quit();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: app.Quit(); break;
        // The window system may have lost what was shown: the next frame is drawn.
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: redraw = true; break;
        default: break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      WindowToDesign(static_cast<float>(e.button.x), static_cast<float>(e.button.y), dx, dy);
      if (e.type == SDL_MOUSEBUTTONDOWN) in.PointerDown(dx, dy, 0);
      else in.PointerUp(dx, dy, 0);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      WindowToDesign(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), dx, dy);
      in.PointerMove(dx, dy, 0);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      int ww = 0, wh = 0;
      SDL_GetWindowSize(window, &ww, &wh);
      WindowToDesign(e.tfinger.x * ww, e.tfinger.y * wh, dx, dy);
      // The first finger is the primary pointer, as the game expects.
      const int id = static_cast<int>(e.tfinger.fingerId & 0x7fffffff);
      if (e.type == SDL_FINGERDOWN) in.PointerDown(dx, dy, id);
      else if (e.type == SDL_FINGERUP) in.PointerUp(dx, dy, id);
      else in.PointerMove(dx, dy, id);
      break;
    }
    case SDL_KEYDOWN:
      switch (e.key.keysym.sym) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
          in.PressBack();
          break;
        case SDLK_BACKSPACE:
          // While the IME composes, backspace edits the composition, not the field.
          if (auto* f = app.input().Focused(); f && f->composition.empty()) in.TypeBackspace();
          break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          if (auto* f = app.input().Focused(); f && f->composition.empty()) in.TypeEnter();
          break;
        default:
          break;
      }
      break;
    case SDL_TEXTINPUT:
      if (textInput) in.TypeText(e.text.text);
      break;
    case SDL_TEXTEDITING:
      if (textInput) in.SetComposition(e.edit.text);
      break;
    default:
      break;
  }
}

void GlRenderer::Impl::Pump(App& a) {
  (void)a;
  if (!window) return;
  SDL_PumpEvents();
  // A resized window gets its new targets before this frame's pointers are mapped.
  if (MakeCurrent()) EnsureTargets();
  PumpContext ctx{this};
  SDL_FilterEvents(&TakeEvent, &ctx);
  // Text input (and the IME) is on exactly while a text field has focus.
  TextField* focused = app.input().Focused();
  if (focused && !textInput) {
    SDL_StartTextInput();
    if (auto* r = focused->node().Get<UiRect>()) {
      const UiRect::Rect rc = r->CanvasRect();
      int ww = 0, wh = 0;
      SDL_GetWindowSize(window, &ww, &wh);
      const float toWin = outW > 0 ? static_cast<float>(ww) / outW : 1;
      SDL_Rect ime{static_cast<int>((vpX + rc.x * scale) * toWin),
                   static_cast<int>((outH - vpY - (rc.y + rc.h) * scale) * toWin),
                   static_cast<int>(rc.w * scale * toWin), static_cast<int>(rc.h * scale * toWin)};
      SDL_SetTextInputRect(&ime);
    }
    textInput = true;
  } else if (!focused && textInput) {
    SDL_StopTextInput();
    textInput = false;
    app.input().SetComposition("");
  }
}

}  // namespace lf
