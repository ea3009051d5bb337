/*
 * Runs a showing as a chain of routines: Init resets the state and starts ShowRoutine, which fades
 * in and starts EndCheckRoutine, which plays the clip, waits for its end, runs the callback and
 * starts HideRoutine. Playback and the player both move the seek bar: _seekFlg marks a move made
 * by OnFrame, _dragFlg one made by the player. OnVideoError ends a showing through _playFailed,
 * which both waits in EndCheckRoutine watch.
 */
#include "title/MovieManager.h"

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

namespace Title {

void MovieManager::OnStarted() {
  if (!_videoPlayer) return;
  _videoPlayer->onError.push_back([this](const std::string& m) { OnVideoError(m); });
  _videoPlayer->Prepare();
  _videoPlayer->Seek(0);
  _videoLength = static_cast<float>(_videoPlayer->Length());
}

void MovieManager::Init(std::function<void()> endCallback) {
  // A new showing replaces whatever is left of the last one (its fade-out).
  _showRoutine.Stop();
  _endCheckRoutine.Stop();
  _showing = false;
  _hideRoutine.Stop();
  _errorRestarts = 0;
  _playFailed = false;

  if (_seekBar) _seekBar->value = 0;
  _dragFlg = false;
  _seekFlg = false;
  if (_videoPlayer) {
    _videoPlayer->Prepare();
    _videoLength = static_cast<float>(_videoPlayer->Length());
  }
  _resetTime = 0;
  _movieEndCallback = std::move(endCallback);
  if (_canvasGroup) {
    _canvasGroup->interactable = true;
    _canvasGroup->blocksRaycasts = true;
  }
  if (_videoPlayer) _videoPlayer->Seek(0);
  _showRoutine = Run(ShowRoutine());
  _initFlg = true;
}

void MovieManager::Close() {
  if (!_canvasGroup) return;
  _canvasGroup->interactable = false;
  _canvasGroup->blocksRaycasts = false;
  _canvasGroup->alpha = 1;
}

lf::Routine MovieManager::ShowRoutine() {
  co_await lf::NextFrame{};
  float t = 0;
  while (t < kFadeTime) {
    // With a fade time of 0.5, doubling t takes alpha from 0 to 1: at t = 0.25 it is 0.5. Frames
    // rarely land on the exact end, so the final value is set after the loop.
    if (_canvasGroup) _canvasGroup->alpha = 2 * t;
    co_await lf::NextFrame{};
    t += app().clock().DeltaTime();
  }
  if (_canvasGroup) _canvasGroup->alpha = 1;
  if (_videoPlayer) _videoPlayer->node().Activate(true);
  _endCheckRoutine = Run(EndCheckRoutine());
}

lf::Routine MovieManager::EndCheckRoutine() {
  _showing = true;
  if (_videoPlayer) {
    _videoPlayer->Play();
    // Two waits, because IsPlaying can still be false right after Play. With the second one alone,
    // a slow start would pass for the end of the clip.
    co_await lf::Until{[this] { return !_videoPlayer || _videoPlayer->IsPlaying() || _playFailed; }};
    co_await lf::Until{[this] { return !_videoPlayer || !_videoPlayer->IsPlaying() || _playFailed; }};
  }
  _showing = false;
  if (_playFailed) app().log().Warn("title", "the tutorial clip could not be played; the showing ends here");
  if (_movieEndCallback) {
    // Cleared before it runs: an end action that starts a new showing keeps its own.
    auto done = std::move(_movieEndCallback);
    _movieEndCallback = nullptr;
    done();
    _hideRoutine = Run(HideRoutine());
  }
  if (_videoPlayer) _videoPlayer->node().Activate(false);
}

lf::Routine MovieManager::HideRoutine() {
  co_await lf::NextFrame{};
  float t = 0;
  while (t < kFadeTime) {
    if (_canvasGroup) _canvasGroup->alpha = 1 - 2 * t;
    co_await lf::NextFrame{};
    t += app().clock().DeltaTime();
  }
  if (_canvasGroup) _canvasGroup->alpha = 0;
}

void MovieManager::OnFrame() {
  if (!_videoPlayer || !_seekBar || !_videoPlayer->IsPlaying()) return;
  if (_dragFlg) {
    _resetTime += app().clock().DeltaTime();
    if (_resetTime > kDragHoldTime) _dragFlg = false;
    return;
  }
  // Guards the division below while the length is not known.
  if (_videoLength <= 0) return;
  // The flag is up during this one call, so SelectSeekBar can tell playback's move from the
  // player's. Without it the bar's own progress would trigger a seek.
  _seekFlg = true;
  _seekBar->SetValue(static_cast<float>(_videoPlayer->Time()) / _videoLength);
  // An unchanged value sends no change: the flag must not swallow the player's next move.
  _seekFlg = false;
  _dragFlg = false;
}

void MovieManager::SelectSeekBar() {
  if (_seekFlg) {
    _seekFlg = false;
    return;
  }
  if (!_canvasGroup || !_canvasGroup->interactable || !_initFlg || !_videoPlayer || !_seekBar) return;
  if (!_videoPlayer->IsPlaying()) _videoPlayer->Play();
  // The bar holds a share of the length: 0.25 on an 8-second clip seeks to second 2.
  _videoPlayer->Seek(static_cast<double>(_videoPlayer->Length()) * static_cast<double>(_seekBar->value));
  _dragFlg = true;
  _resetTime = 0;
}

void MovieManager::DragEndSeekBar() { _dragFlg = false; }

void MovieManager::Skip() {
  if (!_showing || !_seekBar) return;
  _seekBar->SetValue(1.0f);
}

void MovieManager::DragBeginSeekBar() {}

void MovieManager::OnVideoError(const std::string& message) {
  app().log().Warnf("title", "tutorial video error: {}", message);
  if (!_showing) return;  // not showing: nothing to restart
  // A clip that fails again at once would restart forever: one restart per showing.
  if (_inErrorHandler || _errorRestarts >= 1) {
    _playFailed = true;
    return;
  }
  ++_errorRestarts;
  // Play may report an error before it returns, which enters this handler again; the flag makes
  // that nested call mark the showing as failed.
  _inErrorHandler = true;
  _videoPlayer->Stop();
  _videoPlayer->Play();
  _inErrorHandler = false;
  // A clip that is still not prepared may never begin to play. Setting the flag releases the waits
  // in EndCheckRoutine, so the end callback still runs.
  if (!_videoPlayer->Prepared()) _playFailed = true;
}

}  // namespace Title
