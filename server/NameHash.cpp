/*
 * Makes names fit for log lines: NameHasher draws a random key when built and Short tags a name
 * with the start of its HMAC-SHA256, while Printable masks awkward bytes instead of hashing.
 */
#include "server/NameHash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <random>

namespace lf::rooms {

NameHasher::NameHasher() {
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
    // No entropy from OpenSSL: fall back to the OS device; still a per-run key.
    std::random_device rd;
    for (auto& b : key_) b = static_cast<uint8_t>(rd());
  }
}

std::string NameHasher::Short(std::string_view name) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(name.data()),
       name.size(), out, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "#";
  // Four of the 32 bytes, high half first: 0xA3 becomes "a3". One hasher gives equal names equal
  // tags, but with 32 bits two different names can share one.
  for (unsigned int i = 0; i < 4 && i < len; ++i) {
    s += kHex[out[i] >> 4];
    s += kHex[out[i] & 15];
  }
  return s;
}

std::string Printable(std::string_view s) {
  std::string out = "\"";
  for (char c : s) out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? c : '?';
  out += '"';
  return out;
}

}  // namespace lf::rooms
