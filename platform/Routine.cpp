/*
 * Runs coroutines and named delayed calls on game time. Start stores a routine in a slot and runs
 * it to its first wait; later ResumeDue asks Ready about each live slot and passes the due ones to
 * Resume, which either times the next wait or frees the routine. RunDueCalls serves a separate
 * list of calls. Both stamp entries with the frame counter and pass over them until BeginFrame has
 * moved it on.
 */
#include "platform/Routine.h"

#include <algorithm>

namespace lf {

namespace {
// Waits compare game times with a little slack so that 30 steps of 1/60 s make
// half a second however the sum rounds.
constexpr double kTimeSlack = 1e-6;
}  // namespace

bool RoutineHandle::Running() const { return sched_ && id_ && sched_->Running(id_); }

void RoutineHandle::Stop() {
  if (sched_ && id_) sched_->Stop(id_);
}

Scheduler::~Scheduler() {
  for (auto& s : slots_)
    if (s.h) s.h.destroy();
}

size_t Scheduler::IndexOf(uint64_t id) const {
  // Ids grow with the index, so a binary search finds the slot.
  auto it = std::lower_bound(slots_.begin(), slots_.end(), id,
                             [](const Slot& s, uint64_t v) { return s.id < v; });
  if (it == slots_.end() || it->id != id) return SIZE_MAX;
  return static_cast<size_t>(it - slots_.begin());
}

RoutineHandle Scheduler::Start(Component* host, Routine r) {
  auto h = r.Release();
  if (!h) return {};
  const uint64_t id = nextId_++;
  slots_.push_back(Slot{id, host, h, frame_, false});
  ++live_;
  Resume(slots_.size() - 1);
  return RoutineHandle(this, id);
}

bool Scheduler::Running(uint64_t id) const {
  size_t i = IndexOf(id);
  return i != SIZE_MAX && !slots_[i].dead;
}

void Scheduler::Finish(size_t i) {
  Slot& s = slots_[i];
  if (s.h) s.h.destroy();
  s.h = {};
  // Stop may have marked the slot dead and lowered live_ already, so the count must not drop
  // twice.
  if (!s.dead) { s.dead = true; --live_; }
  ++deadCount_;
}

void Scheduler::Stop(uint64_t id) {
  size_t i = IndexOf(id);
  if (i == SIZE_MAX || slots_[i].dead) return;
  slots_[i].dead = true;
  --live_;
  // A routine that stops itself is freed once it has suspended.
  if (std::find(running_.begin(), running_.end(), id) != running_.end()) return;
  // The slot gives up its handle first, because those destructors can grow slots_ and move the
  // slot.
  auto h = std::exchange(slots_[i].h, {});
  ++deadCount_;
  if (h) h.destroy();  // may run destructors that start or stop other routines
}

void Scheduler::StopAll(const Component* host) {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].host == host && !slots_[i].dead) Stop(slots_[i].id);
}

void Scheduler::Clear() {
  // The size is read afresh on each pass, so routines started by destructors during the teardown
  // are stopped as well.
  for (size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i].dead) Stop(slots_[i].id);
  calls_.clear();
}

void Scheduler::Resume(size_t i) {
  const uint64_t id = slots_[i].id;
  auto h = slots_[i].h;
  running_.push_back(id);
  h.resume();
  running_.pop_back();
  i = IndexOf(id);  // the vector may have grown meanwhile
  Slot& s = slots_[i];
  if (s.dead || h.done()) { Finish(i); return; }
  s.since = frame_;
  WaitState& w = h.promise().wait;
  // A negative due time marks a wait not yet timed: half a second begun at game time 10 becomes
  // due at 10.5.
  if (w.kind == WaitKind::Seconds && w.until < 0) w.until = Now() + static_cast<double>(w.seconds);
}

bool Scheduler::Ready(Slot& s) {
  if (s.since >= frame_) return false;
  WaitState& w = s.h.promise().wait;
  switch (w.kind) {
    case WaitKind::None: return true;
    // Counted from the suspend: a wait of 2 begun in frame 7 ends in frame 9.
    case WaitKind::Frames: return frame_ - s.since >= static_cast<uint64_t>(w.frames);
    case WaitKind::Seconds: return Now() + kTimeSlack >= w.until;
    case WaitKind::Until: return !w.pred || w.pred();
    case WaitKind::Routine: return !Running(w.routine);
  }
  return true;
}

void Scheduler::ResumeDue() {
  ++inPhase_;
  const size_t n = slots_.size();  // routines started during the phase wait for the next frame
  for (size_t i = 0; i < n; ++i) {
    if (slots_[i].dead || !slots_[i].h) continue;
    if (!Ready(slots_[i])) continue;
    slots_[i].h.promise().wait = WaitState{};
    Resume(i);
  }
  --inPhase_;
  // Compacting shifts indices, so it waits until no phase or resume is holding one. It also needs
  // more than 64 dead slots that make up over half: 70 of 120 are removed, 70 of 200 stay.
  if (inPhase_ == 0 && running_.empty() && deadCount_ > 64 && deadCount_ * 2 > slots_.size()) Compact();
}

void Scheduler::Compact() {
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.dead && !s.h; }),
               slots_.end());
  deadCount_ = 0;
}

void Scheduler::CallLater(Component* host, std::string name, float delay, std::function<void()> fn) {
  calls_.push_back(Call{nextSeq_++, host, std::move(name), Now() + static_cast<double>(delay), frame_,
                        std::move(fn), false});
}

void Scheduler::CancelCalls(const Component* host, const std::string& name) {
  // Only marked here, since RunDueCalls may be working through the list; it erases the dead
  // entries at its end.
  for (auto& c : calls_)
    if (c.host == host && (name.empty() || c.name == name)) c.dead = true;
}

bool Scheduler::CallPending(const Component* host, const std::string& name) const {
  for (const auto& c : calls_)
    if (!c.dead && c.host == host && (name.empty() || c.name == name)) return true;
  return false;
}

void Scheduler::RunDueCalls() {
  if (calls_.empty()) return;
  std::vector<size_t> due;
  for (size_t i = 0; i < calls_.size(); ++i) {
    const Call& c = calls_[i];
    if (!c.dead && c.since < frame_ && Now() + kTimeSlack >= c.due) due.push_back(i);
  }
  // Calls due at the same time keep the order in which they were added.
  std::stable_sort(due.begin(), due.end(), [&](size_t a, size_t b) { return calls_[a].due < calls_[b].due; });
  std::vector<uint64_t> seqs;
  for (size_t i : due) seqs.push_back(calls_[i].seq);
  // A call may add or cancel calls, so each one is looked up again before it runs.
  for (uint64_t seq : seqs) {
    auto it = std::find_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.seq == seq; });
    if (it == calls_.end() || it->dead) continue;
    // Marked and emptied before it runs: CallPending no longer counts it inside its own function,
    // and a new CallLater may move the list's storage.
    it->dead = true;
    auto fn = std::move(it->fn);
    if (fn) fn();
  }
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.dead; }), calls_.end());
}

}  // namespace lf
