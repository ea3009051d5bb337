/*
 * Fades a button's image and caption through one shared routine, which ends by setting whether the
 * image takes clicks.
 */
#include "main_screen/ButtonManager.h"

#include "platform/Fade.h"
#include "platform/Node.h"

void ButtonManager::SetClickable(bool on) {
  if (!_image) return;
  if (auto* r = _image->node().Get<lf::UiRect>()) r->raycastTarget = on;
}

void ButtonManager::FadeOut() { Run(FadeOutRoutine()); }
void ButtonManager::FadeIn() { Run(FadeInRoutine()); }

void ButtonManager::FadeAll(std::initializer_list<ButtonManager*> buttons, bool in) {
  for (ButtonManager* b : buttons)
    if (b) in ? b->FadeIn() : b->FadeOut();
}

void ButtonManager::ShowColor(const lf::Color& c) {
  _image->color = c;
  // The caption takes the image's whole colour, not just its opacity.
  if (_text) _text->color = c;
}

lf::Routine ButtonManager::FadeOutRoutine() { return FadeRoutine(false); }
lf::Routine ButtonManager::FadeInRoutine() { return FadeRoutine(true); }

lf::Routine ButtonManager::FadeRoutine(bool in) {
  if (in) co_await lf::NextFrame{};  // a fade-in starts a frame late
  if (!_image) co_return;
  lf::Color c = _image->color;
  // Starting from the current opacity lets a half-faded button continue without a jump.
  co_await (in ? lf::Fade::Up(c.a, 1, kFadeSpeed) : lf::Fade::Down(c.a, 0, kFadeSpeed)).Show([&](float) {
    ShowColor(c);
  });
  c.a = in ? 1.0f : 0.0f;
  ShowColor(c);
  // Clicks change only after the fade, so a button fading out stays clickable until it is gone.
  SetClickable(in);
}
