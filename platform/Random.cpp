/*
 * Draws whole numbers, floats and ids from one seeded engine, so the order of calls decides the
 * results; an empty or reversed range returns its lower bound without advancing the sequence.
 */
#include "platform/Random.h"

namespace lf {

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
  return d(engine_);
}

float Random::Range(float minInclusive, float maxInclusive) {
  if (maxInclusive <= minInclusive) return minInclusive;
  // 24 random bits give every float step of [0, 1] including both ends.
  const float u = static_cast<float>(engine_() >> 40) / static_cast<float>((1u << 24) - 1);
  return minInclusive + (maxInclusive - minInclusive) * u;
}

std::array<uint64_t, 2> Random::Id128() { return {engine_(), engine_()}; }

}  // namespace lf
