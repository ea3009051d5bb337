// The player's own settings beyond the original ones: language, colour-blind
// patterns and the music and effect volumes (the master volume stays under
// BGMVolumeKey). An absent key is the game as it always was; a stored value
// that is out of range is logged and read as the default, and left in the
// store untouched.
//
//   if (Common::GameSettings::English(app.store(), app.log())) ...
#pragma once

#include <string>

namespace lf {
class SettingsStore;
class Log;
}  // namespace lf

namespace Common {

struct GameSettings {
  static constexpr const char* LANGUAGE_KEY = "LanguageKey";        // string: "ja" (default) or "en"
  static constexpr const char* COLOR_BLIND_KEY = "ColorBlindKey";   // int: 0 (default) or 1
  static constexpr const char* MUSIC_VOLUME_KEY = "MusicVolumeKey";  // float 0 ... 1, default 1, times the master
  static constexpr const char* EFFECT_VOLUME_KEY = "EffectVolumeKey";  // float 0 ... 1, default 1, times the master
  // The computer's level: int 0 Easy, 1 Normal (default), 2 Hard. Its record: one int per level and
  // outcome, absent = none ("ComputerWinKey0" ... "ComputerLoseKey2"; a draw counts in neither).
  static constexpr const char* COMPUTER_LEVEL_KEY = "ComputerLevelKey";
  static constexpr const char* COMPUTER_WIN_KEY = "ComputerWinKey";
  static constexpr const char* COMPUTER_LOSE_KEY = "ComputerLoseKey";
  static constexpr int kComputerLevels = 3;
  static constexpr const char* kJapanese = "ja";
  static constexpr const char* kEnglish = "en";

  static bool English(lf::SettingsStore& store, lf::Log& log);
  static void SetEnglish(lf::SettingsStore& store, bool english);
  static bool ColorBlind(lf::SettingsStore& store, lf::Log& log);
  static void SetColorBlind(lf::SettingsStore& store, bool on);
  static float MusicVolume(lf::SettingsStore& store, lf::Log& log);
  static float EffectVolume(lf::SettingsStore& store, lf::Log& log);
  static void SetMusicVolume(lf::SettingsStore& store, float v);
  static void SetEffectVolume(lf::SettingsStore& store, float v);

  static int ComputerLevel(lf::SettingsStore& store, lf::Log& log);
  static void SetComputerLevel(lf::SettingsStore& store, int level);
  struct Record {
    int wins = 0, losses = 0;
  };
  static Record ComputerRecord(lf::SettingsStore& store, lf::Log& log, int level);
  static void AddComputerResult(lf::SettingsStore& store, lf::Log& log, int level, bool won);
  // "Computer (Easy)", the name the computer plays under.
  static std::string ComputerName(int level);
};

// One of the game's own two-language texts, in the player's language.
std::string InLanguage(lf::SettingsStore& store, lf::Log& log, const std::string& english, const std::string& japanese);
// The text of the player's language: the Japanese one as it stands, or its English translation.
std::string Localized(lf::SettingsStore& store, lf::Log& log, const std::string& japanese);
// The English translation of one of the game's Japanese texts; the text itself when it has none.
std::string ToEnglish(const std::string& japanese);

}  // namespace Common
