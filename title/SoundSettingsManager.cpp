#include "title/SoundSettingsManager.h"

#include <cmath>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

namespace Title {

void SoundSettingsManager::Init() {
  float v = app().store().GetFloat(Common::Const::VOLUME_KEY, 0.5f);
  if (!std::isfinite(v) || v < 0 || v > 1) {
    // The slider and the mixer only know 0 ... 1; the stored value stays as it is.
    app().log().Warnf("title", "stored volume {} is outside 0 ... 1; using {}", v, std::isfinite(v) ? lf::Clamp01(v) : 0.5f);
    v = std::isfinite(v) ? lf::Clamp01(v) : 0.5f;
  }
  if (_audioSource) {
    _audioSource->volume = v;
    // The music plays at its own share of the master volume (all of it unless the player set one).
    app().audio().SetMusicVolume(v * Common::GameSettings::MusicVolume(app().store(), app().log()));
  }
  // Set without notifying: restoring the slider is not a change by the player.
  if (_volumeSlider) _volumeSlider->value = v;
  if (_audioSource && !_audioSource->clip.empty()) _audioSource->Play();
}

void SoundSettingsManager::SetVolume() {
  if (!_audioSource || !_volumeSlider) return;
  _audioSource->volume = _volumeSlider->value;
  app().audio().SetMusicVolume(_audioSource->volume * Common::GameSettings::MusicVolume(app().store(), app().log()));
  app().store().SetFloat(Common::Const::VOLUME_KEY, _audioSource->volume);
}

void SoundSettingsManager::OnDestroyed() { app().audio().StopMusic(); }

}  // namespace Title
