// MatchClock: the turn clock. It counts a turn's TURN_TIME seconds down on the
// seconds label and the dial; the last ten seconds pulse in the centre of the
// screen, and at zero it calls the time-out (the controller passes the turn).
// The routine runs on the match controller, so it stops with it.
//
//   _clock.Bind(this, label, dial, [this] { PassTurn(); });
//   _clock.Start();   // when the turn banner has gone
//   _clock.Stop();    // at the turn change or the end of the match
//
// Seconds are single-precision sums of the frame's delta, as the label shows them.
#pragma once

#include <functional>

#include "common/Const.h"
#include "platform/Routine.h"

namespace lf {
class Component;
class Text;
}  // namespace lf

class MatchClock {
 public:
  // dial(max, left) moves the clock face.
  void Bind(lf::Component* host, lf::Text* label, std::function<void(float, float)> dial,
            std::function<void()> onTimeOut);

  // A fresh turn: the full seconds, not yet counting.
  void Refill() { _turnTimeLimit = Common::Const::TURN_TIME; }
  void Start();
  // Stops the count and puts the label back in its corner.
  void Stop();
  // The seconds label in its normal look, showing the seconds left.
  void ResetLook();
  // The label's size at the start of a match.
  void ShowStart();

  bool Running() const { return _routine.Running(); }
  float SecondsLeft() const { return _turnTimeLimit; }

 private:
  lf::Routine Count();
  void PlaceLabel(bool warn);

  lf::Component* _host = nullptr;
  lf::Text* _label = nullptr;
  std::function<void(float, float)> _dial;
  std::function<void()> _onTimeOut;
  float _turnTimeLimit = Common::Const::TURN_TIME;
  lf::RoutineHandle _routine;
};
