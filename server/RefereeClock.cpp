// The referee's clock: its index, and the directory's and the session's parts
// of removing a mover whose time ran out (kept here, beside the index they
// serve).
#include "server/RefereeClock.h"

#include <algorithm>

#include "server/Directory.h"
#include "server/ServerContext.h"
#include "server/Session.h"

namespace lf::rooms {

namespace {

// Late rooms looked at per tick at most: the directory lock is never held for long.
constexpr size_t kStallBatch = 256;

static_assert(Referee::kTurnMs == 30000, "ServerOptions::turnTimeoutMs defaults to the game's turn");

}  // namespace

RefereeClock::RefereeClock(const ServerOptions& o)
    : allowance_(o.turnTimeoutMs > 0 ? std::chrono::milliseconds(o.turnTimeoutMs) +
                                           std::chrono::milliseconds(std::max(0, o.turnSlackMs))
                                     : Clock::duration::zero()),
      now_(o.refereeClock) {}

Rules::Reject RefereeClock::Judge(const std::shared_ptr<Room>& room, int actor, Reader call) {
  Referee& ref = room->referee;
  if (!Running()) return ref.Judge(actor, call);
  const Clock::time_point before = ref.Deadline();
  const Rules::Reject why = ref.Judge(actor, call, Now(), allowance_);
  const Clock::time_point after = ref.Deadline();
  if (after != before) {
    std::lock_guard lk(mu_);
    if (before != Clock::time_point{}) filed_.erase(Key{before, room->id});
    if (after != Clock::time_point{}) filed_.emplace(Key{after, room->id}, room);
  }
  return why;
}

void RefereeClock::Due(Clock::time_point now, size_t max, std::vector<Filed>& out) {
  std::lock_guard lk(mu_);
  for (auto it = filed_.begin(); it != filed_.end() && it->first.first <= now && out.size() < max; ++it)
    out.push_back({it->first, it->second});
}

void RefereeClock::Forget(const Key& key) {
  std::lock_guard lk(mu_);
  filed_.erase(key);
}

size_t RefereeClock::FiledRooms() {
  std::lock_guard lk(mu_);
  return filed_.size();
}

// --- the directory's part ---------------------------------------------------------

void Directory::SweepStalls() {
  if (!clock_.Running()) return;
  const auto now = clock_.Now();
  std::vector<RefereeClock::Filed> due;
  clock_.Due(now, kStallBatch, due);
  if (due.empty()) return;
  // The directory's lock keeps the members' actor numbers still.
  std::lock_guard lk(mu_);
  for (const RefereeClock::Filed& f : due) {
    std::shared_ptr<Room> room = f.room.lock();
    if (!room) {
      clock_.Forget(f.key);
      continue;
    }
    std::lock_guard rl(room->mu);
    const int late = room->referee.Overdue(now);
    if (!late) {
      clock_.Forget(f.key);
      continue;
    }
    for (const std::shared_ptr<Session>& p : room->members)
      if (p->m.actor == late) p->Post([p] { p->TurnTimedOut(); });
  }
}

bool Directory::ExpelStalled(Session& s) {
  Logs logs;
  {
    std::lock_guard lk(mu_);
    std::shared_ptr<Room> room = s.m.room;
    if (!s.m.hello || !room || s.m.actor == 0) return false;
    auto sp = spaces_.find(s.m.version);
    if (sp == spaces_.end()) return false;
    std::lock_guard rl(room->mu);
    // A call that moved the match on since the tick, or a resume onto another connection, wins.
    if (room->referee.Overdue(clock_.Now()) != s.m.actor) return false;
    if (s.m.held) {
      // Away when its time ran out: the seat goes with it, as when its window passes.
      s.m.held = false;
      held_.erase(s.m.seat);
      ctx_.gauges.seatsHeld.fetch_sub(1, std::memory_order_relaxed);
    }
    // Counted before the room hears of it (s's own thread writes its shard's counters).
    ShardCounters& c = ctx_.shards[static_cast<size_t>(s.shard)]->counters;
    c.Add(c.refereeStalls, 1);
    // Named by hash only: a hidden room's name is its password.
    logs.Add(spdlog::level::info, "room {}: actor {} removed by the referee: its turn's time ran out ({} ms)",
             ctx_.hasher.Short(room->name), s.m.actor,
             std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Allowance()).count());
    LeaveRoom(s, sp->second, true, logs);
  }
  Write(logs);
  return true;
}

// --- the session's part -----------------------------------------------------------

void Session::TurnTimedOut() {
  if (!ctx_.directory.ExpelStalled(*this)) return;
  if (finished_ || closing_) return;  // a held seat: its connection is gone already
  Error(code::kRemoved, "removed from the room: the turn's time ran out");
  CloseAfterReplies(close_code::kPolicy, "turn time ran out");
}

}  // namespace lf::rooms
