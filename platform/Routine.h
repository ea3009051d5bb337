// Timed routines: C++20 coroutines hosted by a component.
//
//   Routine Fade(SpriteRenderer* s) {
//     while (s->color.a < 0.8f) { s->color.a += 0.08f; co_await NextFrame{}; }
//   }
//   RoutineHandle h = Run(Fade(sprite));   // runs to its first wait at once
//   h.Stop();                              // or dies with its host
//
// Waits read the App's game clock, never the wall clock. A routine may start
// another and may wait for it with `co_await handle`.
#pragma once

#include "platform/Coroutine.h"
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lf {

class Component;
class Scheduler;

enum class WaitKind : uint8_t { None, Frames, Seconds, Until, Routine };

struct WaitState {
  WaitKind kind = WaitKind::None;
  int frames = 0;             // Frames: phases left to skip
  float seconds = 0;          // Seconds: length of the wait
  double until = -1;          // Seconds: due game time, filled in by the scheduler
  std::function<bool()> pred; // Until
  uint64_t routine = 0;       // Routine: id waited for
};

class Routine {
 public:
  struct promise_type {
    WaitState wait;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) { if (h_) h_.destroy(); h_ = std::exchange(o.h_, {}); }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { if (h_) h_.destroy(); }
  Handle Release() { return std::exchange(h_, {}); }

 private:
  Handle h_{};
};

// --- Waits -----------------------------------------------------------------

struct Frames {
  int n = 1;
  bool await_ready() const noexcept { return n <= 0; }
  void await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = WaitState{WaitKind::Frames, n, 0, -1, {}, 0};
  }
  void await_resume() const noexcept {}
};
struct NextFrame : Frames { NextFrame() : Frames{1} {} };

// Seconds of game time, counted from the frame in which the wait begins
// (the scheduler turns the length into a due time when the routine suspends).
struct Seconds {
  float s = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = WaitState{WaitKind::Seconds, 0, s, -1, {}, 0};
  }
  void await_resume() const noexcept {}
};

struct Until {
  std::function<bool()> pred;
  bool await_ready() const { return pred && pred(); }
  void await_suspend(Routine::Handle h) noexcept {
    h.promise().wait = WaitState{WaitKind::Until, 0, 0, -1, std::move(pred), 0};
  }
  void await_resume() const noexcept {}
};

// --- Handles ---------------------------------------------------------------

class RoutineHandle {
 public:
  RoutineHandle() = default;
  RoutineHandle(Scheduler* s, uint64_t id) : sched_(s), id_(id) {}
  bool Running() const;
  void Stop();
  uint64_t Id() const { return id_; }
  explicit operator bool() const { return Running(); }

  // `co_await handle` waits until that routine has finished or was stopped.
  bool await_ready() const { return !Running(); }
  void await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = WaitState{WaitKind::Routine, 0, 0, -1, {}, id_};
  }
  void await_resume() const noexcept {}

 private:
  Scheduler* sched_ = nullptr;
  uint64_t id_ = 0;
};

// --- Scheduler (one per App) ------------------------------------------------

class Scheduler {
 public:
  explicit Scheduler(const double* gameTime) : time_(gameTime) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Registers the routine and runs it at once up to its first wait.
  RoutineHandle Start(Component* host, Routine r);
  bool Running(uint64_t id) const;
  void Stop(uint64_t id);
  void StopAll(const Component* host);  // routines only; calls: CancelCalls
  void Clear();                         // every routine and call (App teardown)
  // Called at the start of every frame: a wait that began in this frame
  // ends at the earliest in the next one.
  void BeginFrame() { ++frame_; }
  // Resumes every routine whose wait is over (one phase per frame).
  void ResumeDue();
  size_t Live() const { return live_; }

  // Delayed calls by name.
  void CallLater(Component* host, std::string name, float delay, std::function<void()> fn);
  void CancelCalls(const Component* host, const std::string& name);  // empty name: all of host
  bool CallPending(const Component* host, const std::string& name) const;
  void RunDueCalls();

  double Now() const { return *time_; }

 private:
  struct Slot {
    uint64_t id;
    Component* host;
    Routine::Handle h;
    uint64_t since;  // frame in which the current wait began
    bool dead;
  };
  struct Call {
    uint64_t seq;
    Component* host;
    std::string name;
    double due;
    uint64_t since;
    std::function<void()> fn;
    bool dead;
  };
  bool Ready(Slot& s);
  void Resume(size_t index);
  void Finish(size_t index);
  size_t IndexOf(uint64_t id) const;
  void Compact();

  const double* time_;
  std::vector<Slot> slots_;
  std::vector<uint64_t> running_;  // ids being resumed right now (innermost last)
  std::vector<Call> calls_;
  uint64_t nextId_ = 1;
  uint64_t nextSeq_ = 1;
  size_t live_ = 0;
  size_t deadCount_ = 0;
  uint64_t frame_ = 0;
  int inPhase_ = 0;
};

}  // namespace lf
