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

lf::Routine FadeManager::FadeOut() {
  if (!_fadeImage) co_return;
  SetImageOn(true);
  lf::Color c = _fadeImage->color;
  co_await lf::Fade::Up(c.a, 1, kFadeSpeed).Show([&](float) { _fadeImage->color = c; });
  _fadeImage->color = {0, 0, 0, 1};
  RunCallback();
}

lf::Routine FadeManager::FadeIn() {
  if (!_fadeImage) co_return;
  SetImageOn(true);
  lf::Color c = _fadeImage->color;
  co_await lf::Fade::Down(c.a, 0, kFadeSpeed).Show([&](float) { _fadeImage->color = c; });
  _fadeImage->color = {0, 0, 0, 0};
  RunCallback();
  SetImageOn(false);
}
