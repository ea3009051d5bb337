// PlayerTurnImageManager: the turn banner. A flip plays "TurnChangeStart",
// swaps the image at its middle (running the interval hook) and plays
// "TurnChangeEnd" (then the end hook). Each hook runs once and is cleared, so a
// hook set after a flip's middle is run by the next flip.
//
//   banner->SetIntervalCallback([&]{ ... });   // same frame as the flip
//   banner->SetCallback([&]{ ... });
//   banner->SetTurnImage(true);                // or Run(banner->TurnChangeAnimation(true))
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class PlayerTurnImageManager : public lf::Component {
 public:
  static constexpr const char* kStartState = "TurnChangeStart";
  static constexpr const char* kEndState = "TurnChangeEnd";
  static constexpr const char* kEnemyTurnState = "EnemyTurnNow";

  // --- bound by the layout ---
  std::vector<std::string> _turnSpriteList;  // 0: own turn, 1: opponent's turn
  lf::Image* _turnImage = nullptr;

  void SetTurnImage(bool flg);
  // The flip; the caller may host it (the match controller does).
  lf::Routine TurnChangeAnimation(bool flg);
  void SetCallback(std::function<void()> callback) { _callback = std::move(callback); }
  void SetIntervalCallback(std::function<void()> callback) { _intervalCallback = std::move(callback); }
  void SetEnemyTurnAnimation();

  bool HasCallback() const { return static_cast<bool>(_callback); }
  bool HasIntervalCallback() const { return static_cast<bool>(_intervalCallback); }

 private:
  lf::Animator* BannerAnimator() const;

  std::function<void()> _callback;
  std::function<void()> _intervalCallback;
};
