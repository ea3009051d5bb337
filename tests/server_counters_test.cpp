// The room service's counters are added to from several threads at once (every
// shard's acceptor counts into shard 0's block): no add may be lost.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "server/Metrics.h"

namespace lf::rooms {
namespace {

TEST(ShardCounters, AddsFromManyThreadsAtOnceAreAllCounted) {
  ShardCounters c;
  Gauges g;
  constexpr int kThreads = 4, kAdds = 200000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&c] {
      for (int i = 0; i < kAdds; ++i) {
        c.Add(c.accepted, 1);
        c.Add(c.bytesOut, 3);
      }
    });
  for (auto& w : writers) w.join();
  const MetricsSnapshot m = Sum(g, {&c});
  EXPECT_EQ(m.accepted, uint64_t{kThreads} * kAdds);
  EXPECT_EQ(m.bytesOut, uint64_t{kThreads} * kAdds * 3);
}

}  // namespace
}  // namespace lf::rooms
