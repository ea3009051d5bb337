/*
 * Restores the music and effect sliders from the settings store, then attaches listeners that
 * write each change back. A listener stores the new value first, and ApplyEffectVolume and
 * ShowCaptions then read it from the store, so that order must be kept. Bound widgets may be null,
 * and each is checked before use.
 */
#include "title/ExtraSettings.h"

#include "common/Const.h"
#include "common/GameSettings.h"
#include "common/LocalText.h"
#include "skins/SkinViewManager.h"
#include "title/TitleSceneManager.h"
#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

namespace Title {

using Common::GameSettings;

float ExtraSettings::MusicShare() { return GameSettings::MusicVolume(app().store(), app().log()); }

void ExtraSettings::OnStarted() {
  lf::SettingsStore& store = app().store();
  lf::Log& log = app().log();
  // Restoring a slider is not a change by the player: set without notifying.
  if (_musicSlider) _musicSlider->value = GameSettings::MusicVolume(store, log);
  if (_effectSlider) _effectSlider->value = GameSettings::EffectVolume(store, log);
  if (_musicSlider)
    _musicSlider->onValueChanged.push_back([this](float v) {
      GameSettings::SetMusicVolume(app().store(), v);
      // A missing master slider counts as full volume. With master 0.5 and a music share of 0.4
      // the player gets 0.2.
      const float master = _masterSlider ? _masterSlider->value : 1.0f;
      app().audio().SetMusicVolume(master * v);
    });
  if (_effectSlider)
    _effectSlider->onValueChanged.push_back([this](float v) {
      GameSettings::SetEffectVolume(app().store(), v);
      ApplyEffectVolume();
    });
  // Only the effects are recomputed here; SoundSettingsManager::SetVolume applies the master
  // volume to the music and stores it.
  if (_masterSlider) _masterSlider->onValueChanged.push_back([this](float) { ApplyEffectVolume(); });
  if (_colorBlindButton)
    _colorBlindButton->AddListener([this] {
      // The toggle flips the stored value rather than a copy held here, so button and store cannot
      // drift apart.
      GameSettings::SetColorBlind(app().store(), !GameSettings::ColorBlind(app().store(), app().log()));
      ShowCaptions();
    });
  if (_languageButton)
    _languageButton->AddListener([this] {
      GameSettings::SetEnglish(app().store(), !GameSettings::English(app().store(), app().log()));
      ShowCaptions();
      // Every text the Title added follows at once.
      LocalText::ApplyAll(app());
      for (SkinViewManager* skins : app().FindAllOfType<SkinViewManager>()) skins->RefreshGachaTexts();
      for (TitleSceneManager* title : app().FindAllOfType<TitleSceneManager>()) title->ShowComputerTexts();
    });
  // The sliders were set without notifying, so the source volume and captions need this first pass
  // by hand.
  ApplyEffectVolume();
  ShowCaptions();
}

void ExtraSettings::ApplyEffectVolume() {
  if (!_effectSource) return;
  const float master = _masterSlider ? _masterSlider->value : 1.0f;
  _effectSource->volume = master * GameSettings::EffectVolume(app().store(), app().log());
}

// Builds both captions from the store, since the patterns caption depends on the language as well
// as on its own setting.
void ExtraSettings::ShowCaptions() {
  lf::SettingsStore& store = app().store();
  const bool english = GameSettings::English(store, app().log());
  const bool patterns = GameSettings::ColorBlind(store, app().log());
  if (_colorBlindText)
    _colorBlindText->text = english ? (patterns ? "PATTERNS: ON" : "PATTERNS: OFF") : (patterns ? "模様: オン" : "模様: オフ");
  // What the button does, with the language now in use (readable in either language).
  if (_languageText) _languageText->text = english ? "LANGUAGE: English" : "LANGUAGE: 日本語";
}

}  // namespace Title
