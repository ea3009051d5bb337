// The App's random source: seedable (--seed), one per App, never shared.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace lf {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  void Seed(uint64_t seed) { engine_.seed(seed); }
  // Whole number in [minInclusive, maxExclusive); returns min when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // Float in [min, max] (both ends reachable).
  float Range(float minInclusive, float maxInclusive);
  // A random 128-bit identifier, used as a shuffle key.
  std::array<uint64_t, 2> Id128();
  uint64_t Next() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// Orders two 128-bit ids (the shuffle compares them as unsigned numbers).
inline bool IdLess(const std::array<uint64_t, 2>& a, const std::array<uint64_t, 2>& b) {
  return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
}

}  // namespace lf
