/*
 * Gives a room name two log forms: Short keeps the first four bytes of an HMAC-SHA-256 under the
 * hasher's own key, Printable the quoted text.
 */
#include "server/NameHash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/Hex.h"
#include "server/SecureRandom.h"

namespace lf::rooms {

NameHasher::NameHasher() { SecureRandomBytes(key_.data(), key_.size()); }

std::string NameHasher::Short(std::string_view name) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(name.data()),
       name.size(), out, &len);
  return "#" + Hex(out, len < 4 ? len : 4);
}

std::string Printable(std::string_view s) {
  std::string out = "\"";
  // Quotes and backslashes become '?' too, so the only quotes are the outer pair.
  for (char c : s) out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? c : '?';
  out += '"';
  return out;
}

}  // namespace lf::rooms
