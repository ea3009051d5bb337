/*
 * Turns the stored rating text into an int and back: Change calls Read, which calls
 * ParseDecimalInt and falls back to kStart.
 */
#include "common/Rating.h"

#include <charconv>
#include <climits>
#include <cstdint>

#include "common/Const.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace Common {

bool Rating::ParseDecimalInt(std::string_view text, int& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes a leading '-' but no '+' and no spaces, which is the strict form wanted.
  if (*first == '-' && text.size() == 1) return false;
  int v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  // Text left over, as in "12a", or a number beyond int fails here, before out is written.
  if (ec != std::errc() || ptr != last) return false;
  out = v;
  return true;
}

int Rating::Read(lf::SettingsStore& store, lf::Log& log) {
  const std::string text = store.GetString(Const::PLAYER_RATE_KEY, std::to_string(kStart));
  int v = 0;
  if (!ParseDecimalInt(text, v)) {
    log.Warnf("rating", "stored rating \"{}\" is not a whole number; read as {}", text, kStart);
    return kStart;
  }
  return v;
}

int Rating::Change(lf::SettingsStore& store, lf::Log& log, int delta) {
  // The sum is taken in 64 bits because INT_MAX + 15 would overflow an int; the result is then
  // held at INT_MAX.
  int64_t v = static_cast<int64_t>(Read(store, log)) + delta;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  const int nv = static_cast<int>(v);
  store.SetString(Const::PLAYER_RATE_KEY, std::to_string(nv));
  return nv;
}

}  // namespace Common
