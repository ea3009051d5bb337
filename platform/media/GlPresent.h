// How a desktop window's frame reaches the screen. Usually a swap, after
// which the back buffer holds whatever the window system says (its buffer
// age: 1 when it still holds the frame shown, 0 when unknown). Under a
// software renderer with GLX_MESA_copy_sub_buffer the frame is never swapped:
// the parts drawn again are copied to the window, and the back buffer keeps
// the frame shown, so the next frame is drawn over it only where it changes
// (a whole swap costs a software renderer a copy of every pixel).
//
//   present.Init(window, software);   // once the context is current
//   int age = present.Age();          // before drawing a frame
//   present.Show(window, rects...);   // after drawing it
#pragma once

struct SDL_Window;

namespace lf {

class WindowPresent {
 public:
  void Init(SDL_Window* window, bool software);
  int Age() const;
  // Shows the frame: all of it, or (copying) the window rectangles given,
  // x0 y0 x1 y1 from the bottom left, four ints each.
  void Show(SDL_Window* window, const int* rects, int count);
  bool Copies() const { return kind_ == Kind::Copy; }

 private:
  enum class Kind { Swap, SwapGlxAge, SwapEglAge, Copy };
  Kind kind_ = Kind::Swap;
  bool shownOnce_ = false;
};

}  // namespace lf
