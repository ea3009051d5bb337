// Fade: a linear fade awaited inside a routine. Each frame it moves one float
// (a fading group's opacity, a colour's alpha) one step up or down until it
// reaches its end, exactly as a hand-written loop would:
//
//   // while (g->alpha < 1) { co_await NextFrame{}; g->alpha += 0.05f; }
//   co_await Fade::Up(g->alpha, 1, 0.05f);
//   // while (g->alpha > 0) { g->alpha -= 2 * dt; co_await NextFrame{}; }
//   co_await Fade::Down(g->alpha, 0, [&] { return 2 * app.clock().DeltaTime(); }).StepFirst();
//   // ...and with .Show([&](float a) { image->color.a = a; }) after every step.
//
// The sums are the loop's own (value += step, value -= step, one float per
// frame), so a fade takes the same frames and ends on the same value as the
// loop it replaces; the caller still sets the end value it wants afterwards.
// By default the routine waits a frame before each step; StepFirst() steps at
// once and waits after each step, so the end is checked a frame later.
//
// The steps run while the scheduler looks at the waiting routine, once a
// frame, in the routine's own turn; the value must outlive the routine (a
// field of the host or a local of the routine).
#pragma once

#include <functional>
#include <utility>

#include "platform/Routine.h"
#include "platform/Scene.h"

namespace lf {

class Fade {
 public:
  using StepFn = std::function<float()>;      // the step of this frame, read when it is taken
  using ShowFn = std::function<void(float)>;  // told the value after every step

  static Fade Up(float& value, float to, float step) { return Fade(value, to, true, Constant(step)); }
  static Fade Up(float& value, float to, StepFn step) { return Fade(value, to, true, std::move(step)); }
  static Fade Down(float& value, float to, float step) { return Fade(value, to, false, Constant(step)); }
  static Fade Down(float& value, float to, StepFn step) { return Fade(value, to, false, std::move(step)); }

  Fade&& StepFirst() && { stepFirst_ = true; return std::move(*this); }
  Fade&& Show(ShowFn show) && { show_ = std::move(show); return std::move(*this); }

  bool await_ready() {
    if (!Short()) return true;
    if (stepFirst_) Step();
    return false;
  }
  void await_suspend(Routine::Handle h) {
    h.promise().wait = WaitState{WaitKind::Until, 0, 0, -1, [this] { return Frame(); }, 0};
  }
  void await_resume() const noexcept {}

 private:
  Fade(float& value, float to, bool up, StepFn step) : value_(&value), to_(to), up_(up), step_(std::move(step)) {}
  static StepFn Constant(float step) { return [step] { return step; }; }

  bool Short() const { return up_ ? *value_ < to_ : *value_ > to_; }
  void Step() {
    const float step = step_();
    if (up_) *value_ += step;
    else *value_ -= step;
    if (show_) show_(*value_);
  }
  // One frame's turn; true when the fade is over and the routine goes on.
  bool Frame() {
    if (stepFirst_) {
      if (!Short()) return true;
      Step();
      return false;
    }
    Step();
    return !Short();
  }

  float* value_;
  float to_;
  bool up_;
  bool stepFirst_ = false;
  StepFn step_;
  ShowFn show_;
};

// A fading group at either end of its fade: fully shown and taking input, or
// gone and letting every press through to what lies under it.
inline void SetShown(FadeGroup& g, bool shown) {
  g.alpha = shown ? 1.0f : 0.0f;
  g.interactable = shown;
  g.blocksRaycasts = shown;
}

}  // namespace lf
