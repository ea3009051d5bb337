// JSON text for the lines our programs write (the match record, the room
// server's JSON log): a string quoted and escaped so that the result is
// always valid JSON in valid UTF-8, whatever bytes came in.
//
//   line += "\"detail\":" + lf::JsonQuote(detail);
//
// Header-only, under both the platform and the room server.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lf {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one; `taken` is how
// many bytes belong to the (maybe broken) sequence, so one replacement stands for all of them.
inline size_t Utf8Sequence(std::string_view s, size_t i, size_t& taken) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) { len = 3; lo = 0xA0; }
  else if (c == 0xED) { len = 3; hi = 0x9F; }  // no UTF-16 surrogates
  else if (c >= 0xE1 && c <= 0xEF) len = 3;
  else if (c == 0xF0) { len = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) { len = 4; hi = 0x8F; }  // nothing above U+10FFFF
  taken = 1;
  if (len == 0) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char d = b(i + k);
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return 0;
    taken = k + 1;
  }
  return len;
}

// s as a JSON string, quotes included. Text from outside is not always UTF-8: each broken
// sequence becomes one U+FFFD, so the result is always valid JSON in valid UTF-8.
inline std::string JsonQuote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t taken = 1;
      if (const size_t len = Utf8Sequence(s, i, taken)) out.append(s, i, len);
      else out += "\xEF\xBF\xBD";
      i += taken;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace lf
