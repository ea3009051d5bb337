// TimeLimitClock: the clock face whose hand shows the time left in the turn.
#pragma once

#include "platform/Component.h"
#include "platform/Scene.h"

class TimeLimitClock : public lf::Component {
 public:
  // --- bound by the layout ---
  lf::Image* _frameImage = nullptr;
  lf::Image* _clockHandImage = nullptr;

  // Hand at 360 / max * nowValue degrees about the axis facing the viewer.
  void SetClock(float max, float nowValue);
  void ResetClock();
};
