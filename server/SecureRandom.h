// SecureRandomBytes: the room service's secrets (resume tokens, seat
// reservations, the per-run key of name hashes) come from OpenSSL's generator;
// should it ever fail to give entropy, the OS device fills in, so a secret is
// still unpredictable and never all zeros.
//
//   std::array<uint8_t, 16> secret;
//   lf::rooms::SecureRandomBytes(secret.data(), secret.size());
#pragma once

#include <openssl/rand.h>

#include <cstddef>
#include <cstdint>
#include <random>

namespace lf::rooms {

inline void SecureRandomBytes(void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  if (RAND_bytes(p, static_cast<int>(n)) == 1) return;
  std::random_device rd;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rd());
}

}  // namespace lf::rooms
