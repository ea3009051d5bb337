// RedisCluster: the shared room directory kept in Redis (hiredis, on a thread
// of its own). Every node registers itself under a key that expires unless
// its heartbeat renews it; its rooms and their seat reservations expire the
// same way, so a node that dies leaves nothing behind for long. Finding,
// creating and reserving happen in one Lua script each: two nodes asked for
// one name at the same moment make one room. Hidden names are stored only as
// a keyed hash (the key from --cluster-key-file, the same on every node and
// never stored in Redis).
//
//   RedisClusterOptions o;  o.redisUrl = "redis://127.0.0.1:6379/0";  o.publicUrl = "ws://10.0.0.5:7750";
//   std::string error;
//   std::shared_ptr<Cluster> c = MakeRedisCluster(o, error);   // null with the reason
#pragma once

#include <memory>
#include <string>

#include "server/Cluster.h"

namespace lf::rooms {

struct RedisClusterOptions {
  std::string redisUrl;   // redis://HOST:PORT[/DB]
  std::string publicUrl;  // ws://... or wss://...: where clients reach this node
  std::string keyFile;    // the secret that keys hidden names (the file's first line; needed)
  std::string key;        // or the secret itself, for a node made in-process
  std::string passwordFile;  // Redis's AUTH password, read from this file; empty: none
  int heartbeatMs = 2000;
  int nodeTtlMs = 6000;   // a node's entries outlive its last heartbeat by this
  int reservationMs = 8000;
  int timeoutMs = 1000;   // one Redis command, and a connect
  int retryMs = 500;      // a lost Redis is tried again at most this often
  // A random search told none is waited for by the next this long (its copy
  // makes its room meanwhile, in milliseconds); a search waits for another's
  // room at most seekWaitMs, well within the game's wait for an answer.
  int seekMs = 1000;
  int seekWaitMs = 1000;
};

struct RedisAddress {
  std::string host;
  int port = 6379;
  int db = 0;
};
// False with the reason when text is not redis://HOST[:PORT][/DB].
bool ParseRedisUrl(const std::string& text, RedisAddress& out, std::string& why);

std::shared_ptr<Cluster> MakeRedisCluster(const RedisClusterOptions& options, std::string& error);

}  // namespace lf::rooms
