// SoundSettingsManager: the background-music volume slider of the Title
// screen. The volume is stored under "BGMVolumeKey" (default 0.5); the Main
// screen's sound player reads the same key.
#pragma once

#include "platform/Component.h"

namespace lf {
class AudioSource;
class Slider;
}  // namespace lf

namespace Title {

class SoundSettingsManager : public lf::Component {
 public:
  lf::AudioSource* _audioSource = nullptr;
  lf::Slider* _volumeSlider = nullptr;

  void Init();
  void SetVolume();

 protected:
  // The title music ends with the screen.
  void OnDestroyed() override;
};

}  // namespace Title
