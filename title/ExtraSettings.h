// ExtraSettings: the Title screen's settings beyond light mode and the master
// volume: music and effect volumes (each a share of the master volume), the
// colour-blind patterns and the language. Each is stored under its own key
// (Common::GameSettings) the moment it changes; absent keys are the game as
// it always was. A change of language relabels the Title's own texts at once.
#pragma once

#include "platform/Component.h"

namespace lf {
class AudioSource;
class Button;
class Slider;
class Text;
}  // namespace lf

namespace Title {

class ExtraSettings : public lf::Component {
 public:
  // --- bound by the layout ---
  lf::Slider* _masterSlider = nullptr;
  lf::Slider* _musicSlider = nullptr;
  lf::Slider* _effectSlider = nullptr;
  lf::Button* _colorBlindButton = nullptr;
  lf::Text* _colorBlindText = nullptr;
  lf::Button* _languageButton = nullptr;
  lf::Text* _languageText = nullptr;
  lf::AudioSource* _effectSource = nullptr;  // the Title's button sounds

  // The music's share of the master volume, for the music player.
  float MusicShare();

 protected:
  void OnStarted() override;

 private:
  void ApplyEffectVolume();
  void ShowCaptions();
};

}  // namespace Title
