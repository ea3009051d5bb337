// Counters of the room service. Each io thread (shard) has one block, on its
// own cache line, that it mostly writes itself; /metrics sums the blocks.
// Other threads add to a block too (every shard's acceptor counts into shard
// 0's), so an add is one atomic read-modify-write: a load then a store would
// lose counts. Gauges are shared atomics.
#pragma once

#include <atomic>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/Match.h"

namespace lf::rooms {

struct alignas(64) ShardCounters {
  std::atomic<uint64_t> framesIn{0}, framesOut{0}, bytesIn{0}, bytesOut{0};
  std::atomic<uint64_t> refused{0}, slowDisconnects{0}, accepted{0};
  std::atomic<uint64_t> failedJoins{0}, throttledJoins{0}, deadlineCloses{0}, rateCloses{0};
  // Calls the referee dropped, by reason, and members it removed.
  std::array<std::atomic<uint64_t>, static_cast<size_t>(Rules::Reject::kCount)> refereeDropped{};
  std::atomic<uint64_t> refereeExpelled{0};
  // Members the referee's clock removed: their turn's time ran out.
  std::atomic<uint64_t> refereeStalls{0};
  void Add(std::atomic<uint64_t>& c, uint64_t n) { c.fetch_add(n, std::memory_order_relaxed); }
};

struct Gauges {
  std::atomic<int64_t> connections{0};
  // Added to with fetch_add (the acceptor, and a shard for a player through the door).
  std::atomic<uint64_t> refusedAddressFull{0}, refusedServerFull{0};
  // Upgrades through the front door that named no player (X-Forwarded-For).
  std::atomic<uint64_t> forwardRefused{0};
  // Files of the web copy not sent: the address or the server held all its descriptors.
  std::atomic<uint64_t> refusedFiles{0};
  // /metrics asked from a remote address without --metrics-public.
  std::atomic<uint64_t> metricsRefused{0};
  std::atomic<int64_t> rooms{0};
  std::atomic<int64_t> lobby{0};
  std::atomic<int64_t> seatsHeld{0};
  std::atomic<uint64_t> resumes{0}, resumesRefused{0}, seatsExpired{0}, seatsLost{0}, seatsNotHeld{0};
  // With a shared directory (--redis): joins it answered, joins refused while
  // it was away, clients sent to another node, reserved seats taken here.
  std::atomic<uint64_t> directoryJoins{0}, directoryDown{0}, moves{0}, claims{0}, handOvers{0};
};

struct MetricsSnapshot {
  int64_t connections = 0, rooms = 0, lobby = 0;
  uint64_t framesIn = 0, framesOut = 0, bytesIn = 0, bytesOut = 0, refused = 0, slowDisconnects = 0, accepted = 0;
  uint64_t failedJoins = 0, throttledJoins = 0, deadlineCloses = 0, rateCloses = 0;
  int64_t sockets = 0, files = 0, descriptorCap = 0;
  uint64_t refusedFiles = 0, metricsRefused = 0;
  int64_t seatsHeld = 0;
  uint64_t resumes = 0, resumesRefused = 0, seatsExpired = 0, seatsLost = 0, seatsNotHeld = 0;
  uint64_t directoryJoins = 0, directoryDown = 0, moves = 0, claims = 0, handOvers = 0;
  uint64_t refusedAddressFull = 0, refusedServerFull = 0, evicted = 0, logDropped = 0, forwardRefused = 0;
  std::array<uint64_t, static_cast<size_t>(Rules::Reject::kCount)> refereeDropped{};
  uint64_t refereeExpelled = 0;
  uint64_t refereeStalls = 0;
};

MetricsSnapshot Sum(const Gauges& g, const std::vector<const ShardCounters*>& shards);
// `forPublic`: asked from a remote address (--metrics-public): the room
// gauge, which counts hidden rooms beside the lobby's, is left out.
std::string PrometheusText(const MetricsSnapshot& m, bool forPublic = false);

}  // namespace lf::rooms
