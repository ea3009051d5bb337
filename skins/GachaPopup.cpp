/*
 * Fades the popup in and out with a coroutine. One handle holds the current fade, and Show stops
 * it before starting the next, so closing a half-shown popup never leaves two fades driving the
 * same alpha.
 */
#include "skins/GachaPopup.h"

#include "platform/App.h"
#include "platform/Fade.h"
#include "platform/Scene.h"

void GachaPopup::OnStarted() {
  if (_closeButton) _closeButton->AddListener([this] { Show(false); });
}

void GachaPopup::Show(bool show) {
  _routine.Stop();
  _routine = Run(show ? ShowRoutine() : HideRoutine());
}

lf::Routine GachaPopup::ShowRoutine() {
  if (!_canvasGroup) co_return;
  _canvasGroup->interactable = true;
  _canvasGroup->blocksRaycasts = true;
  co_await lf::Fade::Up(_canvasGroup->alpha, 1, [this] { return 2 * app().clock().DeltaTime(); }).StepFirst();
  _canvasGroup->alpha = 1;
}

lf::Routine GachaPopup::HideRoutine() {
  if (!_canvasGroup) co_return;
  co_await lf::Fade::Down(_canvasGroup->alpha, 0, [this] { return 2 * app().clock().DeltaTime(); }).StepFirst();
  lf::SetShown(*_canvasGroup, false);
}
