// Frame time and game time. Fixed-step (tests, bots, --headless) or real.
//
// The fixed clock advances exactly `step` per frame; game time is kept as the
// frame count times the step so that it does not drift, and handed out as
// float like every other timer of the game.
#pragma once

#include <chrono>
#include <cstdint>

namespace lf {

class Clock {
 public:
  static constexpr float kDefaultStep = 1.0f / 60.0f;

  void UseFixedStep(float step = kDefaultStep) { fixed_ = true; step_ = step; }
  void UseRealTime() { fixed_ = false; started_ = false; }
  bool Fixed() const { return fixed_; }
  float Step() const { return step_; }

  // Called once at the start of each frame.
  void Advance() {
    ++frame_;
    if (fixed_) {
      delta_ = step_;
      time_ = static_cast<double>(frame_) * static_cast<double>(step_);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!started_) { started_ = true; last_ = now; delta_ = step_; }
    else {
      float d = std::chrono::duration<float>(now - last_).count();
      // A stall (debugger, window drag) must not fast-forward the match.
      delta_ = d > 0.1f ? 0.1f : d;
      last_ = now;
    }
    time_ += delta_;
  }

  float DeltaTime() const { return delta_; }
  float Time() const { return static_cast<float>(time_); }
  double TimeD() const { return time_; }
  uint64_t Frame() const { return frame_; }

 private:
  bool fixed_ = true;
  bool started_ = false;
  float step_ = kDefaultStep;
  float delta_ = 0;
  double time_ = 0;
  uint64_t frame_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace lf
