#include "main_screen/TimeLimitClock.h"

#include "platform/Node.h"

void TimeLimitClock::SetClock(float max, float nowValue) {
  if (!_clockHandImage) return;
  // A zero length would give no sensible angle; keep the hand upright.
  const float z = max != 0 ? 360.0f / max * nowValue : 0.0f;
  _clockHandImage->node().localEuler = {0, 0, z};
}

void TimeLimitClock::ResetClock() {
  if (_clockHandImage) _clockHandImage->node().localEuler = {0, 0, 0};
}
