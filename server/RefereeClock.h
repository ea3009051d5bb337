// RefereeClock: the match clocks of the rooms, in the order they run out. A
// mover of the game's version that neither places nor ends its turn within
// the game's turn time plus a slack for the network (the turn banner, the
// latency both ways, a held seat's grace window: a drop does not stop it) is
// removed from its room as for its third illegal call: the others hear
// "player left" and the honest copy wins as for a leave.
//
// Each room whose referee runs a clock is filed once under its deadline; a
// judged call that moves the match on files it again. The directory's tick
// looks only at the rooms whose deadline has come (Directory::SweepStalls),
// and the mover is removed on its session's own thread
// (Session::TurnTimedOut, then Directory::ExpelStalled), which checks again
// that it is still late: a call that arrived meanwhile wins.
//
// The index has a lock of its own, always taken last (after the directory's
// and the room's). The time is the steady clock, or the one the options give
// (tests follow their fixed-step game clock with it).
//
//   Rules::Reject why = clock.Judge(s.m.room, s.m.actor, call);  // under the room's lock
//   clock.Due(clock.Now(), 256, due);                            // from the tick
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rules/Match.h"
#include "server/Protocol.h"

namespace lf::rooms {

struct Room;
struct ServerOptions;

class RefereeClock {
 public:
  using Clock = std::chrono::steady_clock;
  // A room's place in the order: its deadline, then its number.
  using Key = std::pair<Clock::time_point, uint64_t>;
  struct Filed {
    Key key;
    std::weak_ptr<Room> room;
  };

  explicit RefereeClock(const ServerOptions& o);

  // No clock with a turn time of 0.
  bool Running() const { return allowance_ > Clock::duration::zero(); }
  // The turn's time and the slack: what a side due to call has from the call before.
  Clock::duration Allowance() const { return allowance_; }
  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }

  // Judges a call of `actor` in `room` (the caller holds the room's lock) and,
  // when the referee's deadline moved, files the room under the new one.
  Rules::Reject Judge(const std::shared_ptr<Room>& room, int actor, Reader call);
  // Up to `max` rooms filed under a deadline that has come by `now`, earliest
  // first. They stay filed until Forget: one whose mover is being removed is
  // looked at again on the next tick, until it is dealt with.
  void Due(Clock::time_point now, size_t max, std::vector<Filed>& out);
  // A filed room that is not late after all (its match moved on or ended, or it has gone).
  void Forget(const Key& key);
  size_t FiledRooms();

 private:
  const Clock::duration allowance_;
  const std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::map<Key, std::weak_ptr<Room>> filed_;  // under mu_
};

}  // namespace lf::rooms
