/*
 * Reads and writes the player's settings and the computer's win and loss counts in the settings
 * store, and picks texts by the stored language. Nothing is cached, so each read goes to the store
 * and a changed setting shows at the next call. Readers return the default silently for an absent
 * key and with a warning for a bad value, without rewriting it. Setters normalise what they are
 * given before storing it.
 */
#include "common/GameSettings.h"

#include <cmath>
#include <map>

#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace Common {

namespace {
constexpr const char* kTag = "settings";

float Volume(lf::SettingsStore& store, lf::Log& log, const char* key) {
  if (!store.HasKey(key)) return 1.0f;
  const float v = store.GetFloat(key, 1.0f);
  // Written as a negated range test so that NaN, which fails both comparisons, is also rejected
  // and reads as 1.
  if (!(v >= 0.0f && v <= 1.0f)) {
    log.Warnf(kTag, "{} holds {}, outside 0 ... 1; using 1", key, v);
    return 1.0f;
  }
  return v;
}

// Finite values are held to the range, so 1.7 becomes 1 and -0.2 becomes 0; NaN and either
// infinity become 1, since there is no sensible nearest volume.
float Clamped(float v) { return std::isfinite(v) ? (v < 0 ? 0 : v > 1 ? 1 : v) : 1.0f; }
}  // namespace

bool GameSettings::English(lf::SettingsStore& store, lf::Log& log) {
  if (!store.HasKey(LANGUAGE_KEY)) return false;
  const std::string v = store.GetString(LANGUAGE_KEY, kJapanese);
  if (v == kEnglish) return true;
  // Only an unknown value warns; a stored "ja" falls through quietly to false.
  if (v != kJapanese) log.Warnf(kTag, "{} holds \"{}\", neither \"ja\" nor \"en\"; using Japanese", LANGUAGE_KEY, v);
  return false;
}

void GameSettings::SetEnglish(lf::SettingsStore& store, bool english) {
  store.SetString(LANGUAGE_KEY, english ? kEnglish : kJapanese);
}

bool GameSettings::ColorBlind(lf::SettingsStore& store, lf::Log& log) {
  if (!store.HasKey(COLOR_BLIND_KEY)) return false;
  const int v = store.GetInt(COLOR_BLIND_KEY, 0);
  if (v != 0 && v != 1) log.Warnf(kTag, "{} holds {}, neither 0 nor 1; patterns off", COLOR_BLIND_KEY, v);
  // Only an exact 1 turns patterns on, so a stored 2 is logged and reads as off.
  return v == 1;
}

void GameSettings::SetColorBlind(lf::SettingsStore& store, bool on) { store.SetInt(COLOR_BLIND_KEY, on ? 1 : 0); }

float GameSettings::MusicVolume(lf::SettingsStore& store, lf::Log& log) { return Volume(store, log, MUSIC_VOLUME_KEY); }
float GameSettings::EffectVolume(lf::SettingsStore& store, lf::Log& log) {
  return Volume(store, log, EFFECT_VOLUME_KEY);
}
void GameSettings::SetMusicVolume(lf::SettingsStore& store, float v) { store.SetFloat(MUSIC_VOLUME_KEY, Clamped(v)); }
void GameSettings::SetEffectVolume(lf::SettingsStore& store, float v) { store.SetFloat(EFFECT_VOLUME_KEY, Clamped(v)); }

namespace {
// The level is appended in decimal, so prefix "ComputerWinKey" and level 2 give "ComputerWinKey2".
std::string RecordKey(const char* prefix, int level) { return prefix + std::to_string(level); }
int Count(lf::SettingsStore& store, lf::Log& log, const std::string& key) {
  if (!store.HasKey(key)) return 0;
  const int v = store.GetInt(key, 0);
  if (v < 0) {
    log.Warnf(kTag, "{} holds {}, below 0; counting none", key, v);
    return 0;
  }
  return v;
}
}  // namespace

int GameSettings::ComputerLevel(lf::SettingsStore& store, lf::Log& log) {
  if (!store.HasKey(COMPUTER_LEVEL_KEY)) return 1;
  const int v = store.GetInt(COMPUTER_LEVEL_KEY, 1);
  if (v < 0 || v >= kComputerLevels) {
    log.Warnf(kTag, "{} holds {}, not 0, 1 or 2; using Normal", COMPUTER_LEVEL_KEY, v);
    return 1;
  }
  return v;
}

void GameSettings::SetComputerLevel(lf::SettingsStore& store, int level) {
  // An out-of-range level is stored as 1 rather than clamped to the nearest end, so 7 becomes
  // Normal, not Hard.
  store.SetInt(COMPUTER_LEVEL_KEY, level < 0 || level >= kComputerLevels ? 1 : level);
}

GameSettings::Record GameSettings::ComputerRecord(lf::SettingsStore& store, lf::Log& log, int level) {
  // The level is not range-checked here; one that has no stored counts simply reads as 0 wins and
  // 0 losses.
  return {Count(store, log, RecordKey(COMPUTER_WIN_KEY, level)), Count(store, log, RecordKey(COMPUTER_LOSE_KEY, level))};
}

void GameSettings::AddComputerResult(lf::SettingsStore& store, lf::Log& log, int level, bool won) {
  // An unknown level is dropped, not counted as Normal, so no stray record key is created.
  if (level < 0 || level >= kComputerLevels) return;
  const std::string key = RecordKey(won ? COMPUTER_WIN_KEY : COMPUTER_LOSE_KEY, level);
  // Going through Count repairs a negative record: a stored -4 is read as 0 and 1 is written back.
  store.SetInt(key, Count(store, log, key) + 1);
}

std::string GameSettings::ComputerName(int level) {
  static constexpr const char* kNames[] = {"Computer (Easy)", "Computer (Normal)", "Computer (Hard)"};
  return kNames[level < 0 || level >= kComputerLevels ? 1 : level];
}

std::string ToEnglish(const std::string& japanese) {
  // The lookup needs the whole text to match, line breaks and punctuation included; editing a
  // Japanese message elsewhere without its key here makes it appear untranslated.
  static const std::map<std::string, std::string> kEnglishOf = {
      {"タイトルに戻りますか？\n対戦中は負けになります。", "Back to the title?\nA match in progress counts as a loss."},
      {"相手がルームを\n退出しました。\nあなたの勝利になります。", "Your opponent\nleft the room.\nThe win is yours."},
      {"ネットワーク接続に\n失敗しました。\n通信環境を確認してください。",
       "Could not connect\nto the network.\nPlease check your connection."},
      {"このパスワードのルームは使用中です。\n数秒ごとに入室を再試行しています…",
       "The room of this password is in use.\nTrying again every few seconds…"},
  };
  auto it = kEnglishOf.find(japanese);
  return it == kEnglishOf.end() ? japanese : it->second;
}

std::string InLanguage(lf::SettingsStore& store, lf::Log& log, const std::string& english, const std::string& japanese) {
  return GameSettings::English(store, log) ? english : japanese;
}

std::string Localized(lf::SettingsStore& store, lf::Log& log, const std::string& japanese) {
  return GameSettings::English(store, log) ? ToEnglish(japanese) : japanese;
}

}  // namespace Common
