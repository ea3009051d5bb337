#include "main_screen/FadeManager.h"

#include "platform/Fade.h"
#include "platform/Node.h"

void FadeManager::SetImageOn(bool on) {
  if (!_fadeImage) return;
  _fadeImage->enabled = on;
  // While it covers the screen it also takes the clicks meant for what lies under it.
  if (auto* r = _fadeImage->node().Get<lf::UiRect>()) r->raycastTarget = on;
}

void FadeManager::RunCallback() {
  if (!_callback) return;
  auto copy = _callback;  // kept for later fades; the callback may replace it
  copy();
}

lf::Routine FadeManager::FadeOut() { return FadeTo(true); }
lf::Routine FadeManager::FadeIn() { return FadeTo(false); }

lf::Routine FadeManager::FadeTo(bool cover) {
  if (!_fadeImage) co_return;
  SetImageOn(true);
  lf::Color c = _fadeImage->color;
  co_await (cover ? lf::Fade::Up(c.a, 1, kFadeSpeed) : lf::Fade::Down(c.a, 0, kFadeSpeed)).Show([&](float) {
    _fadeImage->color = c;
  });
  _fadeImage->color = {0, 0, 0, cover ? 1.0f : 0.0f};
  RunCallback();
  if (!cover) SetImageOn(false);
}
