// Hex text: bytes written as lower-case hex digits, two a byte, and read back.
// The room service's tokens, reservations and keyed name hashes, the cluster's
// Redis keys and the client's checks of such names all use this one spelling;
// upper-case digits are not ours and read as bad input.
//
//   std::string t = lf::Hex(secret.data(), secret.size());   // "9f03..."
//   std::string raw;
//   if (!lf::Unhex(t, raw)) { /* odd length or a digit that is not ours */ }
//
// Header-only, and with nothing below it: the server, the client and the
// tools may all include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lf {

inline constexpr char kHexDigits[] = "0123456789abcdef";

inline std::string Hex(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += kHexDigits[p[i] >> 4];
    s += kHexDigits[p[i] & 15];
  }
  return s;
}

inline std::string Hex(std::string_view bytes) { return Hex(bytes.data(), bytes.size()); }

// The value of one lower-case hex digit, -1 for anything else.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Every character a lower-case hex digit (true for the empty text).
inline bool IsHex(std::string_view s) {
  for (char c : s)
    if (HexDigit(c) < 0) return false;
  return true;
}

// Reads hex text back into bytes; false on an odd length (out untouched) or a
// character that is not a digit of ours (out holds the bytes before it).
inline bool Unhex(std::string_view h, std::string& out) {
  if (h.size() % 2) return false;
  out.clear();
  out.reserve(h.size() / 2);
  for (size_t i = 0; i < h.size(); i += 2) {
    const int a = HexDigit(h[i]), b = HexDigit(h[i + 1]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a << 4 | b);
  }
  return true;
}

}  // namespace lf
