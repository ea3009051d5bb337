// StartViewManager: the versus intro. Shows both names and ratings, plays
// "StartVSAnimation" and runs the callback once the animation has played
// through; then hides itself for good.
#pragma once

#include <functional>
#include <string>

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class StartViewManager : public lf::Component {
 public:
  static constexpr const char* kIntroState = "StartVSAnimation";

  // --- bound by the layout ---
  lf::FadeGroup* _canvasGroup = nullptr;
  lf::Animator* _animator = nullptr;
  lf::Text* _youNameText = nullptr;
  lf::Text* _enemyNameText = nullptr;
  lf::Text* _youRateText = nullptr;
  lf::Text* _enemyRateText = nullptr;

  lf::Text* YouNameText() const { return _youNameText; }
  lf::Text* EnemyNameText() const { return _enemyNameText; }

  void Init(const std::string& youName, const std::string& enemyName, const std::string& youRate,
            const std::string& enemyRate);
  void PlayAnimator(std::function<void()> animationCallback);

 private:
  lf::Routine WaitIntroEnd();

  std::function<void()> _animationCallback;
  lf::RoutineHandle _introRoutine;
};
