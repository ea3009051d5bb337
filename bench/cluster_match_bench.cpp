// cluster_match_bench: matchmaking through the shared directory in Redis, a
// load run, not a timed test. Room servers' directories (one RedisCluster
// each, as --redis gives them, without their sockets) pair players across
// nodes as fast as Redis answers: a join-or-create that makes the room on one
// node, the same name from the next node (a seat reserved there, a move),
// the claim of that seat on the room's node, the two member updates and the
// room's removal.
//
//   redis-server --port 6390 --save '' --appendonly no &
//   cluster_match_bench --redis redis://127.0.0.1:6390 --nodes 3 --pairs 20000
//
// Reports one key=value line: pairs a second, matchmaking operations (joins
// and claims) a second, Redis commands a second and the CPU seconds Redis
// used per thousand pairs (from its INFO).
#include <hiredis/hiredis.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "server/cluster/RedisCluster.h"

namespace {

using namespace lf::rooms;
using Clock = std::chrono::steady_clock;

// Redis's own CPU seconds and commands so far, from INFO.
bool RedisInfo(const RedisAddress& a, double& cpu, double& commands) {
  redisContext* c = redisConnect(a.host.c_str(), a.port);
  if (!c || c->err) {
    if (c) redisFree(c);
    return false;
  }
  auto* r = static_cast<redisReply*>(redisCommand(c, "INFO"));
  bool ok = r && r->type == REDIS_REPLY_STRING;
  if (ok) {
    const std::string info(r->str, r->len);
    auto field = [&](const char* name) {
      const size_t at = info.find(std::string(name) + ":");
      return at == std::string::npos ? 0.0 : std::atof(info.c_str() + at + std::strlen(name) + 1);
    };
    cpu = field("used_cpu_sys") + field("used_cpu_user");
    commands = field("total_commands_processed");
  }
  if (r) freeReplyObject(r);
  redisFree(c);
  return ok;
}

struct Run {
  std::vector<std::shared_ptr<Cluster>> nodes;
  std::atomic<int> done{0}, failed{0};
  int pairs = 0;
  std::mutex mu;
  std::condition_variable cv;

  void Finish(bool ok) {
    if (!ok) ++failed;
    if (++done == pairs) cv.notify_all();
  }

  void Pair(int i) {
    const size_t n = nodes.size();
    Cluster& host = *nodes[static_cast<size_t>(i) % n];
    Cluster& guest = *nodes[static_cast<size_t>(i + 1) % n];
    MatchRequest q;
    q.kind = MatchRequest::Kind::JoinOrCreate;
    q.version = "bench";
    q.name = "pair-" + std::to_string(i);
    q.localId = static_cast<uint64_t>(i) + 1;
    q.capacity = 2;
    q.mayCreate = q.mayGuess = true;
    host.Match(q, [this, &host, &guest, q](MatchResult created) mutable {
      if (created.outcome != MatchResult::Outcome::Created) return Finish(false);
      ClusterRoom room{q.version, created.key, q.localId, q.name, true, true, 1, 2, true};
      host.Update(room, created.reservation);
      q.reservation = std::string(32, 'a');
      for (size_t k = 0; k < 8; ++k) q.reservation[k] = "0123456789abcdef"[(q.localId >> (4 * k)) & 15];
      guest.Match(q, [this, &host, room, token = q.reservation](MatchResult moved) mutable {
        if (moved.outcome != MatchResult::Outcome::Elsewhere) return Finish(false);
        host.Claim(token, [this, &host, room](ClaimResult claim) mutable {
          if (claim.outcome != ClaimResult::Outcome::Ok) return Finish(false);
          room.members = 2;
          room.joinable = false;
          host.Update(room, claim.reservation);
          host.Remove(room.version, room.key);
          Finish(true);
        });
      });
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string redis = "redis://127.0.0.1:6379";
  int nodes = 3, pairs = 20000;
  CLI::App cli{"cluster_match_bench: matchmaking through the shared directory in Redis"};
  cli.add_option("--redis", redis, "redis://HOST[:PORT][/DB] (a Redis of its own: the run fills it)")->capture_default_str();
  cli.add_option("--nodes", nodes, "Room servers' directories sharing it")->check(CLI::Range(2, 64))->capture_default_str();
  cli.add_option("--pairs", pairs, "Pairs matched across nodes")->check(CLI::Range(1, 1000000))->capture_default_str();
  CLI11_PARSE(cli, argc, argv);

  RedisAddress addr;
  std::string why;
  if (!ParseRedisUrl(redis, addr, why)) {
    std::fprintf(stderr, "--redis %s: %s\n", redis.c_str(), why.c_str());
    return 2;
  }
  auto log = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  log->set_level(spdlog::level::warn);
  Run run;
  run.pairs = pairs;
  for (int i = 0; i < nodes; ++i) {
    RedisClusterOptions o;
    o.redisUrl = redis;
    o.publicUrl = "ws://127.0.0.1:" + std::to_string(17000 + i);
    std::string error;
    auto c = MakeRedisCluster(o, error);
    if (!c) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    c->Start(log, [] { return std::vector<ClusterRoom>{}; }, static_cast<uint16_t>(17000 + i));
    run.nodes.push_back(std::move(c));
  }
  double cpu0 = 0, cmd0 = 0, cpu1 = 0, cmd1 = 0;
  if (!RedisInfo(addr, cpu0, cmd0)) {
    std::fprintf(stderr, "no Redis at %s\n", redis.c_str());
    return 2;
  }
  const auto start = Clock::now();
  for (int i = 0; i < pairs; ++i) run.Pair(i);
  {
    std::unique_lock lk(run.mu);
    run.cv.wait(lk, [&] { return run.done.load() == pairs; });
  }
  for (auto& c : run.nodes) c->Stop();  // the last updates and removals are written
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  RedisInfo(addr, cpu1, cmd1);
  std::printf("nodes=%d pairs=%d failed=%d seconds=%.2f pairs_per_s=%.0f matchmaking_ops_per_s=%.0f "
              "redis_commands_per_s=%.0f redis_cpu_s_per_1000_pairs=%.3f\n",
              nodes, pairs, run.failed.load(), secs, pairs / secs, 3 * pairs / secs, (cmd1 - cmd0) / secs,
              1000 * (cpu1 - cpu0) / pairs);
  return run.failed.load() == 0 ? 0 : 1;
}
