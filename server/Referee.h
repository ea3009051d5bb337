// Referee: follows the match of a two-player room of the game's version with
// the game's own rules and judges every remote call before it is relayed. An
// illegal call is dropped instead of relayed; a member that keeps sending
// them is removed from the room (the other copy then wins as for a leave).
//
// The state lives with the room (not the connection) and is small and fixed:
// the followed match, the two seats and their counts of illegal calls. Every
// method runs under the room's lock.
//
//   room.referee.Begin(masterActor, guestActor);   // the room has its two players
//   Rules::Reject why = room.referee.Judge(actor, reader);  // reader at [viewId, method, [args]]
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/Match.h"
#include "server/Protocol.h"

namespace lf::rooms {

class Referee {
 public:
  // Illegal calls after which a member is removed.
  static constexpr int kStrikes = 3;
  // The game version whose matches the referee can follow.
  static constexpr std::string_view kGameVersion = "v1.0.0";
  static bool Follows(std::string_view version) { return version == kGameVersion; }

  // A new match between the room's master and the other member.
  void Begin(int masterActor, int guestActor);
  // The room no longer holds that match (a member left): relay as is.
  void Stop() { following_ = false; }
  bool Following() const { return following_; }

  // Judges one remote call of `actor`; `call` reads [viewId, method, [args]].
  // Calls the rules know nothing of (another method) pass; a game call of a
  // member without a seat (a third in the room) is refused. An illegal call
  // of a seat counts against it.
  Rules::Reject Judge(int actor, Reader call);
  int Strikes(int actor) const;
  const Rules::Match& Match() const { return match_; }

 private:
  int SideOf(int actor) const;

  Rules::Match match_;
  int32_t master_ = 0, guest_ = 0;
  uint8_t strikes_[2] = {0, 0};
  bool following_ = false;
};

}  // namespace lf::rooms
