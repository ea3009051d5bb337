/*
 * Fades a canvas group in or out. Show stops the running fade first, and the new one carries on
 * from the current alpha, so reversing halfway causes no jump.
 */
#include "skins/GachaPopup.h"

#include "platform/App.h"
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
  while (_canvasGroup->alpha < 1) {
    _canvasGroup->alpha += 2 * app().clock().DeltaTime();
    co_await lf::NextFrame{};
  }
  _canvasGroup->alpha = 1;
}

lf::Routine GachaPopup::HideRoutine() {
  if (!_canvasGroup) co_return;
  while (_canvasGroup->alpha > 0) {
    _canvasGroup->alpha -= 2 * app().clock().DeltaTime();
    co_await lf::NextFrame{};
  }
  _canvasGroup->alpha = 0;
  // The popup goes on taking input until it has faded out completely.
  _canvasGroup->interactable = false;
  _canvasGroup->blocksRaycasts = false;
}
