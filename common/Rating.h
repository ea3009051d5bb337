// The rating rule: every change of the stored rating goes through here. The
// rating is kept as the decimal text of an int under PlayerRateKey; a stored
// text that does not parse is logged and read as 1500 before the change, and
// nothing else in the store is touched.
//
//   Common::Rating::Change(app.store(), app.log(), +15);
#pragma once

#include <string>
#include <string_view>

namespace lf {
class SettingsStore;
class Log;
}  // namespace lf

namespace Common {

struct Rating {
  static constexpr int kStart = 1500;
  static constexpr int kStep = 15;

  // Strict decimal int: an optional '-', then digits only, within int range.
  static bool ParseDecimalInt(std::string_view text, int& out);
  // The stored rating as an int (1500 when missing or unreadable, logged).
  static int Read(lf::SettingsStore& store, lf::Log& log);
  // Reads, adds delta (saturating at the int range), stores the decimal text; returns the new value.
  static int Change(lf::SettingsStore& store, lf::Log& log, int delta);
};

}  // namespace Common
