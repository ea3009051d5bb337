// Referee: follows the match of a two-player room of the game's version with
// the game's own rules and judges every remote call before it is relayed. An
// illegal call is dropped instead of relayed; a member that keeps sending
// them is removed from the room (the other copy then wins as for a leave).
//
// It also keeps the match's clock: from the start, each legal call that moves
// the match on (the start, a placement, a clear, a turn change) gives the
// side due next the whole allowance (the turn's time and the network's slack)
// to make its next one. A side that lets it run out is removed as for its
// third illegal call (RefereeClock finds it).
//
// The state lives with the room (not the connection) and is small and fixed:
// the followed match, the two seats, their counts of illegal calls and the
// deadline. Every method runs under the room's lock.
//
//   room.referee.Begin(masterActor, guestActor);   // the room has its two players
//   Rules::Reject why = room.referee.Judge(actor, reader);  // reader at [viewId, method, [args]]
//   why = room.referee.Judge(actor, reader, now, allowance); // and the clock follows
//   int late = room.referee.Overdue(now);                    // the actor out of time, or 0
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "rules/Match.h"
#include "server/Protocol.h"

namespace lf::rooms {

class Referee {
 public:
  // Illegal calls after which a member is removed.
  static constexpr int kStrikes = 3;
  // The turn's time of the game (its own clock passes when it runs out).
  static constexpr int kTurnMs = static_cast<int>(Rules::kTurnSeconds * 1000);
  using Clock = std::chrono::steady_clock;
  // The game version whose matches the referee can follow.
  static constexpr std::string_view kGameVersion = "v1.0.0";
  static bool Follows(std::string_view version) { return version == kGameVersion; }

  // A new match between the room's master and the other member.
  void Begin(int masterActor, int guestActor);
  // The room no longer holds that match (a member left): relay as is.
  void Stop() {
    following_ = false;
    deadline_ = {};
  }
  bool Following() const { return following_; }

  // Judges one remote call of `actor`; `call` reads [viewId, method, [args]].
  // Calls the rules know nothing of (another method) pass; a game call of a
  // member without a seat (a third in the room) is refused. An illegal call
  // of a seat counts against it.
  Rules::Reject Judge(int actor, Reader call);
  // The same, and the clock follows: a legal call that moves the match on
  // gives the side due next until now + allowance; none runs once it ended.
  Rules::Reject Judge(int actor, Reader call, Clock::time_point now, Clock::duration allowance);
  // The actor whose deadline has passed by `now` (0: none, or no clock runs).
  int Overdue(Clock::time_point now) const;
  // When the side due next must have made its call (time_point{}: no clock runs).
  Clock::time_point Deadline() const { return deadline_; }
  int Strikes(int actor) const;
  const Rules::Match& Match() const { return match_; }

 private:
  int SideOf(int actor) const;

  Rules::Match match_;
  Clock::time_point deadline_{};
  int32_t master_ = 0, guest_ = 0;
  uint8_t strikes_[2] = {0, 0};
  bool following_ = false;
};

}  // namespace lf::rooms
