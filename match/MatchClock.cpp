/*
 * Counts one turn down frame by frame on the label and the dial, and calls the time-out when the
 * time is up. Bind sets the targets, Start runs Count as a routine on the host, and Stop ends it
 * early. Two measures run side by side: _turnTimeLimit, lowered by each frame's delta, gives the
 * label its digits, while the clock time since Count began decides the dial, the warning look and
 * the time-out. Count does not refill _turnTimeLimit, so a new turn needs Refill before Start.
 */
#include "match/MatchClock.h"

#include <cmath>
#include <string>
#include <utility>

#include "platform/App.h"
#include "platform/Component.h"
#include "platform/Scene.h"

using Common::Const;

namespace {

// Normal look of the seconds label; a turn's last ten seconds move it to the centre.
constexpr float kTimeFontSize = 56;
constexpr lf::Vec2 kTimeAnchor{0.5f, 1};
constexpr lf::Vec2 kTimePosition{5, -60};
constexpr lf::Vec2 kWarnAnchor{0.5f, 0.5f};
constexpr lf::Vec2 kWarnPosition{0, -30};
constexpr float kWarnAlpha = 0.7f;
constexpr float kWarnSeconds = 10;

}  // namespace

void MatchClock::Bind(lf::Component* host, lf::Text* label, std::function<void(float, float)> dial,
                      std::function<void()> onTimeOut) {
  _host = host;
  _label = label;
  _dial = std::move(dial);
  _onTimeOut = std::move(onTimeOut);
  _turnTimeLimit = Const::TURN_TIME;
  _routine = {};
}

void MatchClock::PlaceLabel(bool warn) {
  if (!_label) return;
  if (auto* rect = _label->node().Get<lf::UiRect>()) {
    rect->anchorMin = warn ? kWarnAnchor : kTimeAnchor;
    rect->anchorMax = warn ? kWarnAnchor : kTimeAnchor;
    rect->anchoredPosition = warn ? kWarnPosition : kTimePosition;
  }
}

void MatchClock::ShowStart() {
  if (!_label) return;
  _label->text = std::to_string(static_cast<int>(_turnTimeLimit));
  _label->fontSize = kTimeFontSize;
}

void MatchClock::ResetLook() {
  if (!_label) return;
  ShowStart();
  _label->color.a = 1;
  PlaceLabel(false);
}

void MatchClock::Start() {
  if (_host) _routine = _host->Run(Count());
}

void MatchClock::Stop() {
  // With no count running the label is left alone; a count that reached zero has already put it
  // back.
  if (!_routine.Running()) {
    _routine = {};
    return;
  }
  _routine.Stop();
  PlaceLabel(false);
  _routine = {};
}

lf::Routine MatchClock::Count() {
  lf::Clock& clock = _host->app().clock();
  // The turn's seconds run from now.
  const float startTime = clock.Time();
  bool warned = false;
  while (true) {
    // Count down and move the dial.
    _turnTimeLimit = _turnTimeLimit - clock.DeltaTime();
    float left = startTime + Const::TURN_TIME - clock.Time();
    if (!(left > 0)) left = 0;
    if (_dial) _dial(Const::TURN_TIME, left);
    // Out of time: show 0 and pass the turn.
    if (left <= 0) {
      _turnTimeLimit = 0;
      if (_label) {
        _label->color.a = 1;
        _label->text = "0";
        _label->fontSize = kTimeFontSize;
        PlaceLabel(false);
      }
      if (_onTimeOut) _onTimeOut();
      _routine = {};
      co_return;
    }
    // Show the whole seconds left; the last ten pulse in the centre.
    if (_label) {
      _label->text = std::to_string(static_cast<int>(_turnTimeLimit));
      if (left < kWarnSeconds) {
        // The size grows from 65 towards 85 within each second, then drops back: 9.75 left gives
        // 0.25 * 20 + 65 = 70, 9.25 left gives 80.
        _label->fontSize = (1 - (left - std::floor(left))) * 20 + 65;
        if (!warned) {
          _label->color.a = kWarnAlpha;
          PlaceLabel(true);
          warned = true;
        }
      }
    }
    co_await lf::NextFrame{};
  }
}
