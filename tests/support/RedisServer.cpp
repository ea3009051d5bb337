/*
 * Runs redis-server as a child process and talks to it through hiredis, with pid_ as the one
 * record of whether it lives. The constructor makes the folder, then picks ports and calls Start
 * until a server answers. Start polls through Command, which opens a fresh connection for each
 * call, so no connection state outlives a restart. Stop reaps the child but leaves port_ and dir_
 * alone, so a later Start returns at the same address.
 */
#include "tests/support/RedisServer.h"

#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace lf::test {

namespace {

// Binds to port 0 so that the kernel picks a free port, reads the number back and releases it for
// the server. Returns 0 on failure, which Start refuses.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Appends depth first, so nested arrays lose their structure. Nil and other types add nothing: a
// GET of a missing key flattens to an empty list.
void Flatten(const redisReply* r, std::vector<std::string>& out) {
  if (!r) return;
  switch (r->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS: out.emplace_back(r->str, r->len); break;
    case REDIS_REPLY_INTEGER: out.push_back(std::to_string(r->integer)); break;
    case REDIS_REPLY_ARRAY:
      for (size_t i = 0; i < r->elements; ++i) Flatten(r->element[i], out);
      break;
    default: break;
  }
}

}  // namespace

RedisServer::RedisServer() {
  char tmpl[] = "/tmp/linefront-redis-XXXXXX";
  if (char* d = mkdtemp(tmpl)) dir_ = d;
  // The port is free when chosen; another program may take it first: a few tries.
  for (int i = 0; i < 5 && !Running(); ++i) {
    port_ = FreePort();
    Start();
  }
}

RedisServer::~RedisServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool RedisServer::Start() {
  if (Running() || port_ == 0) return Running();
  const std::string port = std::to_string(port_);
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "",
           "--appendonly", "no", "--dir", dir_.c_str(), "--logfile", (dir_ + "/redis.log").c_str(), nullptr);
    // Reached only when exec fails. _exit keeps the forked child from running the test program's
    // exit handlers or flushing its copied output buffers.
    _exit(127);
  }
  if (pid < 0) return false;
  pid_ = pid;
  // Ready when it answers PING (or gone, when it could not start).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child that exited early, for instance because its port was taken, is reaped here.
    // Resetting pid_ lets the constructor's loop try another port.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    auto pong = Command({"PING"});
    if (!pong.empty() && pong[0] == "PONG") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

void RedisServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<std::string> RedisServer::Command(const std::vector<std::string>& args) const {
  std::vector<std::string> out;
  timeval tv{2, 0};
  redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, tv);
  if (!c || c->err) {
    if (c) redisFree(c);
    return out;
  }
  redisSetTimeout(c, tv);
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
  if (r) {
    // An error reply leaves out empty, so callers can't tell it from a failed connection.
    if (r->type != REDIS_REPLY_ERROR) Flatten(r, out);
    freeReplyObject(r);
  }
  redisFree(c);
  return out;
}

// Each type needs its own read command. A hash h with field f and value v gives the lines "h", "
// f", "  v"; sorted set scores are not fetched.
std::string RedisServer::Everything() const {
  std::string all;
  for (const std::string& key : Command({"KEYS", "*"})) {
    all += key + "\n";
    const auto type = Command({"TYPE", key});
    const std::string t = type.empty() ? "" : type[0];
    std::vector<std::string> v;
    if (t == "string") v = Command({"GET", key});
    else if (t == "hash") v = Command({"HGETALL", key});
    else if (t == "set") v = Command({"SMEMBERS", key});
    else if (t == "zset") v = Command({"ZRANGE", key, "0", "-1"});
    else if (t == "list") v = Command({"LRANGE", key, "0", "-1"});
    for (const auto& x : v) all += "  " + x + "\n";
  }
  return all;
}

}  // namespace lf::test
