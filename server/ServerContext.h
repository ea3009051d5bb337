// What every part of a running RoomServer shares: options, logger, the
// directory, the io threads (shards) with their counters, the gauges.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/logger.h>

#include "server/Admission.h"
#include "server/Directory.h"
#include "server/Metrics.h"
#include "server/ProcessMetrics.h"
#include "server/NameHash.h"
#include "server/RoomServer.h"
#include "server/StaticFiles.h"
#include "server/TrustedProxies.h"

namespace lf::rooms {

class Session;

struct Shard {
  boost::asio::io_context ioc{1};
  std::thread thread;
  ShardCounters counters;
  std::unordered_map<uint64_t, std::weak_ptr<Session>> sessions;  // by id; this shard's thread only

  // Sessions of this shard with something to write, from any thread. One
  // drain is posted per burst, however many sessions join it: a relay into a
  // busy shard costs no wake-up of its own, and a session's frames gather.
  void ScheduleFlush(std::shared_ptr<Session> s);

  // Silence, without a timer re-armed on every read: a session stores this
  // shard's coarse clock when it hears its peer, and one sweep a shard, every
  // eighth of the idle time, pings the sessions silent for half of it and
  // closes those silent for all of it (this shard's thread).
  void StartSweep(std::chrono::milliseconds idle);
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();

  // A read's worth of messages (this shard's thread): while one is handled,
  // a session that has already written once in it gathers the rest of what
  // it is sent, and everything gathered goes out, one write a session, when
  // the batch ends.
  void BeginBatch() {
    batching = true;
    ++batch;
  }
  void EndBatch();
  // The shard whose thread this is (null on any other thread).
  static Shard* Current() { return current_; }
  static void SetCurrent(Shard* s) { current_ = s; }
  bool batching = false;
  uint64_t batch = 0;
  std::vector<std::shared_ptr<Session>> gathered;
  // Where a plain connection's reads land: every message waiting, at once.
  std::vector<uint8_t> readBuffer;

 private:
  void Drain();
  void Sweep();
  static thread_local Shard* current_;
  std::unique_ptr<boost::asio::steady_timer> sweepTimer_;
  std::chrono::milliseconds idle_{0}, every_{0};
  std::vector<std::shared_ptr<Session>> sweeping_;
  std::mutex inboxMu_;
  std::vector<std::shared_ptr<Session>> inbox_, draining_;
  bool drainPosted_ = false;
};

struct ServerContext {
  // `logPool`: the writer thread of an asynchronous `l`, whose dropped lines
  // /metrics counts; null when `l` writes by itself (tests, the fuzzer).
  ServerContext(ServerOptions o, std::shared_ptr<spdlog::logger> l,
                std::shared_ptr<spdlog::details::thread_pool> pool = nullptr)
      : opts(std::move(o)), logger(std::move(l)), logPool(std::move(pool)), log(*logger), admission(opts),
        directory(*this) {}
  ServerOptions opts;
  std::shared_ptr<spdlog::logger> logger;
  // After the logger, so it goes first: its thread writes what is queued and
  // is joined before the logger and its sinks are freed.
  std::shared_ptr<spdlog::details::thread_pool> logPool;
  spdlog::logger& log;
  NameHasher hasher;
  Gauges gauges;
  Admission admission;
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> nextSessionId{1};
  std::vector<std::unique_ptr<Shard>> shards;
  StaticFiles web;  // open only with --web
  TrustedProxies proxies;  // set at Start from opts.trustedProxies
  Directory directory;  // last: its rooms hold sessions

  MetricsSnapshot Snapshot() const;
  // `forPublic`: for a remote asker under --metrics-public (see PrometheusText).
  std::string Metrics(bool forPublic = false) const {
    return PrometheusText(Snapshot(), forPublic) + ProcessMetricsText(forPublic);
  }
};

}  // namespace lf::rooms
