/*
 * Runs the turn banner's flip as a routine: one animator state plays to its end, the picture is
 * swapped, and a second state plays. The animator's normalized time, below 1 while a state is
 * still playing, tells the methods whether the banner is busy.
 */
#include "main_screen/PlayerTurnImageManager.h"

#include "platform/Node.h"

lf::Animator* PlayerTurnImageManager::BannerAnimator() const { return node().Get<lf::Animator>(); }

void PlayerTurnImageManager::SetTurnImage(bool flg) { Run(TurnChangeAnimation(flg)); }

void PlayerTurnImageManager::SetEnemyTurnAnimation() {
  lf::Animator* anim = BannerAnimator();
  // A notice asked for during a flip is dropped, not queued.
  if (!anim || anim->NormalizedTime() < 1.0f) return;
  anim->Play(kEnemyTurnState);
}

lf::Routine PlayerTurnImageManager::TurnChangeAnimation(bool flg) {
  lf::Animator* anim = BannerAnimator();
  if (!anim || !_turnImage) co_return;
  lf::Node& image = _turnImage->node();

  // An earlier flip or notice still playing: snap to edge-on, then upright.
  if (anim->NormalizedTime() < 1.0f) {
    anim->enabled = false;
    image.localEuler = {0, 90, 0};
    co_await lf::NextFrame{};
    anim->enabled = true;
    image.localEuler = {0, 0, 0};
  }

  anim->Play(kStartState);
  // Gives the new state a frame to become current; the old one's finished time could end the loop
  // at once.
  co_await lf::NextFrame{};
  while (anim->NormalizedTime() < 1.0f) co_await lf::NextFrame{};

  // Middle of the flip.
  if (_intervalCallback) {
    // Cleared before the call, so a hook that sets its successor does not have it wiped.
    auto hook = std::move(_intervalCallback);
    _intervalCallback = nullptr;
    hook();
  }
  image.localEuler.y -= 180.0f;
  _turnImage->sprite = _turnSpriteList.size() > (flg ? 0u : 1u) ? _turnSpriteList[flg ? 0 : 1] : std::string();
  if (auto* r = image.Get<lf::UiRect>()) r->sizeDelta = flg ? lf::Vec2{108, 78} : lf::Vec2{120, 78};
  anim->Play(kEndState);
  co_await lf::NextFrame{};
  while (anim->NormalizedTime() < 1.0f) co_await lf::NextFrame{};

  // End of the flip.
  if (_callback) {
    auto hook = std::move(_callback);
    _callback = nullptr;
    hook();
  }
}
