/*
 * Fills in the intro's texts, plays its animator state and polls it each frame until it has played
 * through, then runs the caller's callback and hides the view. The callback waits in a member
 * between PlayAnimator and the end of the routine.
 */
#include "main_screen/StartViewManager.h"

#include "platform/App.h"
#include "platform/Node.h"

void StartViewManager::Init(const std::string& youName, const std::string& enemyName, const std::string& youRate,
                            const std::string& enemyRate) {
  if (_youNameText) _youNameText->text = youName;
  if (_enemyNameText) _enemyNameText->text = enemyName;
  if (_youRateText) _youRateText->text = youRate;
  if (_enemyRateText) _enemyRateText->text = enemyRate;
}

void StartViewManager::PlayAnimator(std::function<void()> animationCallback) {
  _animationCallback = std::move(animationCallback);
  app().log().Infof("main", "intro animator: {}", _animator ? _animator->node().Name() : std::string("none"));
  // Without a player the intro never ends, and the match never starts here.
  if (!_animator) return;
  _animator->Play(kIntroState);
  // Only one waiter may poll the animator, so a restarted intro drops the earlier one.
  _introRoutine.Stop();
  _introRoutine = Run(WaitIntroEnd());
}

lf::Routine StartViewManager::WaitIntroEnd() {
  co_await lf::NextFrame{};  // so that the new state is the current one
  while (_animator->NormalizedTime() < 1.0f) co_await lf::NextFrame{};
  // Taken out of the member first, so one PlayAnimator call runs it at most once. It runs while
  // the view is still up; the hiding comes after.
  auto callback = std::move(_animationCallback);
  _animationCallback = nullptr;
  if (callback) callback();
  if (_canvasGroup) {
    _canvasGroup->alpha = 0;
    _canvasGroup->interactable = false;
    _canvasGroup->blocksRaycasts = false;
  }
}
