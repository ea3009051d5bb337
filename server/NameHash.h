// Short keyed hash of a room name for the logs: hidden rooms are named by a
// password, which must never reach a log in the clear. The key is drawn per
// server, so a log line cannot be matched against guessed passwords elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lf::rooms {

class NameHasher {
 public:
  NameHasher();
  // "#" followed by 8 hex digits.
  std::string Short(std::string_view name) const;

 private:
  std::array<uint8_t, 32> key_{};
};

// A name made safe for a log line: printable ASCII kept, anything else as '?', quoted.
std::string Printable(std::string_view s);

}  // namespace lf::rooms
