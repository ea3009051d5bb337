/*
 * Steps a local copy of the image's colour each frame and writes it whole to image and caption, so
 * the caption takes the image's hue as well as its opacity. Clicks are switched only once a fade
 * has finished.
 */
#include "main_screen/ButtonManager.h"

#include "platform/Node.h"

void ButtonManager::SetClickable(bool on) {
  if (!_image) return;
  if (auto* r = _image->node().Get<lf::UiRect>()) r->raycastTarget = on;
}

void ButtonManager::FadeOut() { Run(FadeOutRoutine()); }
void ButtonManager::FadeIn() { Run(FadeInRoutine()); }

lf::Routine ButtonManager::FadeOutRoutine() {
  if (!_image) co_return;
  lf::Color c = _image->color;
  while (c.a > 0.0f) {
    co_await lf::NextFrame{};
    c.a -= kFadeSpeed;
    _image->color = c;
    if (_text) _text->color = c;
  }
  // Repeated steps of 0.1 can end slightly below 0, so the end value is set exactly.
  c.a = 0;
  _image->color = c;
  if (_text) _text->color = c;
  SetClickable(false);
}

lf::Routine ButtonManager::FadeInRoutine() {
  co_await lf::NextFrame{};
  if (!_image) co_return;
  lf::Color c = _image->color;
  while (c.a < 1.0f) {
    co_await lf::NextFrame{};
    c.a += kFadeSpeed;
    _image->color = c;
    if (_text) _text->color = c;
  }
  c.a = 1;
  _image->color = c;
  if (_text) _text->color = c;
  SetClickable(true);
}
