// SeekBarEvents: hands the start and end of a drag on a slider to callbacks
// (the tutorial movie's seek bar binds its drag handlers through it).
#pragma once

#include <functional>

#include "platform/Component.h"

namespace Title {

class SeekBarEvents : public lf::Component, public lf::PointerHandler {
 public:
  std::function<void()> onDragBegin;
  std::function<void()> onDragEnd;
  void OnDragBegin(const lf::PointerEvent&) override { if (onDragBegin) onDragBegin(); }
  void OnDragEnd(const lf::PointerEvent&) override { if (onDragEnd) onDragEnd(); }
};

}  // namespace Title
