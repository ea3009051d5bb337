// The window system's headers bring macros (None, Status, ...) the rest of
// the renderer need not see: this file is on its own.
#include "platform/media/GlPresent.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

namespace lf {

// Picks the way to present once, from what the current GL context offers; plain swapping remains
// when nothing better is found.
void WindowPresent::Init(SDL_Window* window, bool software) {
  kind_ = Kind::Swap;
  SDL_SysWMinfo info;
  // SDL checks this version before filling the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* dpy = info.info.x11.display;
    // An X11 window can also run on EGL; without a current GLX context the EGL check below
    // decides.
    if (dpy && epoxy_has_glx(dpy) && glXGetCurrentContext()) {
      if (software && epoxy_has_glx_extension(dpy, DefaultScreen(dpy), "GLX_MESA_copy_sub_buffer"))
        kind_ = Kind::Copy;
      else if (epoxy_has_glx_extension(dpy, DefaultScreen(dpy), "GLX_EXT_buffer_age"))
        kind_ = Kind::SwapGlxAge;
      return;
    }
  }
  if (epoxy_has_egl() && eglGetCurrentContext() != EGL_NO_CONTEXT &&
      epoxy_has_egl_extension(eglGetCurrentDisplay(), "EGL_EXT_buffer_age"))
    kind_ = Kind::SwapEglAge;
}

int WindowPresent::Age() const {
  switch (kind_) {
    case Kind::Copy:
      // Nothing has been copied before the first Show, so the first frame must be drawn whole.
      return shownOnce_ ? 1 : 0;
    case Kind::SwapGlxAge: {
      Display* dpy = glXGetCurrentDisplay();
      const GLXDrawable d = glXGetCurrentDrawable();
      unsigned int age = 0;
      if (!dpy || !d) return 0;
      glXQueryDrawable(dpy, d, GLX_BACK_BUFFER_AGE_EXT, &age);
      return static_cast<int>(age);
    }
    case Kind::SwapEglAge: {
      EGLint age = 0;
      if (!eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_BUFFER_AGE_EXT, &age)) return 0;
      return age;
    }
    case Kind::Swap:
      break;
  }
  return 0;
}

void WindowPresent::Show(SDL_Window* window, const int* rects, int count) {
  if (kind_ != Kind::Copy) {
    SDL_GL_SwapWindow(window);
    return;
  }
  Display* dpy = glXGetCurrentDisplay();
  const GLXDrawable d = glXGetCurrentDrawable();
  // shownOnce_ stays as it was, so a first frame that never reached the window isn't counted as
  // shown.
  if (!dpy || !d) return;
  for (int i = 0; i < count; ++i) {
    const int* r = rects + 4 * i;
    // Corners become origin and size: 10 20 110 70 copies 100 x 50 pixels at (10, 20). Empty
    // rectangles are skipped.
    if (r[2] > r[0] && r[3] > r[1]) glXCopySubBufferMESA(dpy, d, r[0], r[1], r[2] - r[0], r[3] - r[1]);
  }
  shownOnce_ = true;
}

}  // namespace lf
