#include "main_screen/SoundManager.h"

#include "common/Const.h"
#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/SettingsStore.h"

void SoundManager::Init() {
  // The master volume, times the effects' own share (all of it unless the player set one).
  if (_audioSource)
    _audioSource->volume = app().store().GetFloat(Common::Const::VOLUME_KEY, 0.5f) *
                           Common::GameSettings::EffectVolume(app().store(), app().log());
}

void SoundManager::PlayOnShot(int seID) {
  if (!_audioSource || seID < 0 || seID >= static_cast<int>(_seList.size())) return;
  _audioSource->PlayOneShot(_seList[static_cast<size_t>(seID)]);
}

void SoundManager::PlayReject() {
  if (_audioSource && !_rejectClip.empty()) _audioSource->PlayOneShot(_rejectClip);
}
