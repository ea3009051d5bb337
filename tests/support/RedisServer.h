// RedisServer: a private redis-server for a test, on a free loopback port in
// a temporary folder, nothing saved. Stop() and Start() again keep the port
// (a Redis that goes away and comes back, empty).
//
//   RedisServer redis;
//   ASSERT_TRUE(redis.Running());
//   options.redisUrl = redis.Url();
//   auto keys = redis.Command({"KEYS", "*"});
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace lf::test {

class RedisServer {
 public:
  RedisServer();
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  // Starts it (again, on the same port); true once it answers PING.
  bool Start();
  // Ends it (SIGKILL: no goodbye, nothing saved) and waits for it.
  void Stop();
  // One command; its reply flattened to strings (an array's elements, a
  // number as text). Empty on an error.
  std::vector<std::string> Command(const std::vector<std::string>& args) const;
  // Every key and every value held (hash fields and values, set and sorted
  // set members, strings), for looking for what must not be there.
  std::string Everything() const;

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace lf::test
