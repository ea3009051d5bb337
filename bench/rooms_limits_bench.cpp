// rooms_limits_bench: what linefront-rooms' limits let one attacker do, and
// what honest clients still get while they are hit. Raw sockets, one thread.
//
//   rooms_limits_bench --port P --mode guess --seconds 10
//       joins by name from one address, reconnecting for each: the guesses a
//       second that get an answer, and the attempts a second
//   rooms_limits_bench --port P --mode share
//       connections one address can hold at once
//   rooms_limits_bench --port P --mode hold --sockets 19000 --meetings 5
//       holds that many idle WebSockets (hello said, pings answered, spread
//       over as many loopback addresses as the per-address share needs), then
//       times two honest clients meeting in a room, several times
//   rooms_limits_bench --port P --mode rooms --rooms 100000 --ttl-ms 120000
//       creates that many kept (hidden, empty) rooms from one connection
// Output: one line of key=value pairs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "server/Protocol.h"
#include "tests/support/RawSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace op = lf::rooms::op;
using lf::rooms::Writer;
using lf::test::WriteAll;

uint16_t gPort = 0;

std::string Address(int i, int perAddress) {
  const int a = i / std::max(1, perAddress);
  return "127.2." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
}

int Connect(const std::string& from) { return lf::test::ConnectRaw(gPort, from.c_str(), 0, true); }

// A client connection with a frame reader (server frames are unmasked).
struct Conn {
  int fd = -1;
  std::string in;
  bool Upgrade() {
    const std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!WriteAll(fd, req)) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (in.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline)
      if (!ReadSome(100)) return false;
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos || in.rfind("HTTP/1.1 101", 0) != 0) return false;
    in.erase(0, end + 4);
    return true;
  }
  bool ReadSome(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
    return true;
  }
  // Takes whole frames from `in`: pings answered, data payloads to `out`.
  bool Frames(std::vector<std::string>& out) {
    for (;;) {
      if (in.size() < 2) return true;
      const uint8_t b0 = static_cast<uint8_t>(in[0]);
      size_t len = static_cast<uint8_t>(in[1]) & 0x7f, head = 2;
      if (len == 126) {
        if (in.size() < 4) return true;
        len = (static_cast<uint8_t>(in[2]) << 8) | static_cast<uint8_t>(in[3]);
        head = 4;
      } else if (len == 127) {
        if (in.size() < 10) return true;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<uint8_t>(in[2 + i]);
        head = 10;
      }
      if (in.size() < head + len) return true;
      const std::string payload = in.substr(head, len);
      in.erase(0, head + len);
      const int opcode = b0 & 0x0f;
      if (opcode == 0x9 && !WriteAll(fd, lf::test::WsFrame(payload, 0xA))) return false;
      if (opcode == 0x8) return false;
      if (opcode == 0x2 || opcode == 0x0) out.push_back(payload);
    }
  }
  // Waits for a protocol message with one of these ops: its op and first field.
  bool Await(std::initializer_list<int> ops, int& gotOp, int64_t& firstInt, int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      while (!parsed.empty()) {
        const auto [code, v] = parsed.front();
        parsed.pop_front();
        if (std::find(ops.begin(), ops.end(), code) == ops.end()) continue;
        gotOp = code;
        firstInt = v;
        return true;
      }
      if (Clock::now() >= deadline) return false;
      std::vector<std::string> frames;
      if (!Frames(frames)) return false;
      for (const std::string& m : frames) {
        lf::rooms::Reader all(m.data(), m.size());
        while (!all.AtEnd()) {
          const size_t start = all.Offset();
          if (!all.Skip(6)) break;
          lf::rooms::Reader r(m.data() + start, all.Offset() - start);
          uint32_t n = 0;
          int64_t code = 0, v = 0;
          if (!r.ArrayHeader(n) || !r.Int(code)) continue;
          parsed.emplace_back(static_cast<int>(code), n > 1 && r.Int(v) ? v : 0);
        }
      }
      if (parsed.empty() && !ReadSome(20)) return false;
    }
  }
  std::deque<std::pair<int, int64_t>> parsed;
  ~Conn() {
    if (fd >= 0) close(fd);
  }
};

std::string Hello() {
  Writer w;
  w.Array(3).Int(op::kHello).Str("v1.0.0").Int(lf::rooms::kProtocolVersion);
  return lf::test::WsFrame(w.Take());
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int Guess(double seconds) {
  int answered = 0, throttled = 0, attempts = 0;
  const auto start = Clock::now();
  while (Since(start) < seconds) {
    Conn c;
    c.fd = Connect("127.0.0.77");
    if (c.fd < 0 || !c.Upgrade()) continue;
    Writer w;
    w.Array(2).Int(op::kJoin).Str("guess-" + std::to_string(attempts++));
    WriteAll(c.fd, Hello() + lf::test::WsFrame(w.Take()));
    int got = 0;
    int64_t code = 0;
    if (!c.Await({op::kJoinFailed}, got, code)) continue;
    if (code == lf::rooms::code::kRateLimited) ++throttled;
    else ++answered;
  }
  const double t = Since(start);
  std::printf("mode=guess seconds=%.1f attempts_per_s=%.1f answered_per_s=%.2f answered=%d throttled=%d\n", t,
              attempts / t, answered / t, answered, throttled);
  return 0;
}

int Share() {
  std::vector<std::unique_ptr<Conn>> held;
  int refused = 0;
  for (int i = 0; i < 200 && refused < 5; ++i) {
    auto c = std::make_unique<Conn>();
    c->fd = Connect("127.0.0.78");
    if (c->fd >= 0 && c->Upgrade()) held.push_back(std::move(c));
    else ++refused;
  }
  std::printf("mode=share held=%zu\n", held.size());
  return 0;
}

// Two honest clients meet: the time from the first connect to both in one room.
double Meet(int round) {
  const auto start = Clock::now();
  Conn a, b;
  a.fd = Connect("127.0.0.1");
  b.fd = Connect("127.0.0.1");
  if (a.fd < 0 || b.fd < 0 || !a.Upgrade() || !b.Upgrade()) return -1;
  Writer w;
  w.Array(3).Int(op::kJoinOrCreate).Str("honest-" + std::to_string(round));
  lf::rooms::WireRoomOptions o;
  lf::rooms::WriteRoomOptions(w, o);
  const std::string join = lf::test::WsFrame(w.Take());
  int got = 0;
  int64_t v = 0;
  if (!WriteAll(a.fd, Hello() + join) || !a.Await({op::kRoomJoined}, got, v)) return -1;
  if (!WriteAll(b.fd, Hello() + join) || !b.Await({op::kRoomJoined}, got, v)) return -1;
  if (!a.Await({op::kPlayerEntered}, got, v)) return -1;
  return Since(start) * 1000;
}

int Hold(int sockets, int perAddress, int meetings) {
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  std::vector<std::unique_ptr<Conn>> held;
  held.reserve(static_cast<size_t>(sockets));
  const auto start = Clock::now();
  int failed = 0;
  for (int i = 0; i < sockets; ++i) {
    auto c = std::make_unique<Conn>();
    c->fd = Connect(Address(i, perAddress));
    if (c->fd < 0 || !c->Upgrade() || !WriteAll(c->fd, Hello())) {
      ++failed;
      continue;
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = c.get();
    epoll_ctl(ep, EPOLL_CTL_ADD, c->fd, &e);
    held.push_back(std::move(c));
  }
  const double setup = Since(start);
  // Answers pings while the honest clients meet between rounds of it.
  auto pump = [&](int ms) {
    epoll_event evs[256];
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      const int n = epoll_wait(ep, evs, 256, 10);
      for (int k = 0; k < n; ++k) {
        Conn* c = static_cast<Conn*>(evs[k].data.ptr);
        std::vector<std::string> ignored;
        if (!c->ReadSome(0) || !c->Frames(ignored)) {
          epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
          close(c->fd);
          c->fd = -1;
        }
      }
    }
  };
  pump(1000);
  std::string times;
  double worst = 0;
  for (int r = 0; r < meetings; ++r) {
    const double ms = Meet(r);
    times += (times.empty() ? "" : ",") + std::to_string(static_cast<int>(ms * 10) / 10.0).substr(0, 6);
    worst = std::max(worst, ms < 0 ? 1e9 : ms);
    pump(500);
  }
  size_t open = 0;
  for (auto& c : held) open += c->fd >= 0;
  std::printf("mode=hold asked=%d held=%zu still_open=%zu failed=%d setup_s=%.1f meet_ms=%s worst_meet_ms=%.1f\n",
              sockets, held.size(), open, failed, setup, times.c_str(), worst);
  return 0;
}

int Rooms(int rooms, int ttlMs) {
  Conn c;
  c.fd = Connect("127.0.0.79");
  if (c.fd < 0 || !c.Upgrade()) return 1;
  WriteAll(c.fd, Hello());
  const auto start = Clock::now();
  int made = 0;
  lf::rooms::WireRoomOptions o;
  o.visible = false;
  o.ttlMs = ttlMs;
  while (made < rooms) {
    // A batch of create-and-leave pairs in one message, then its answers.
    Writer w;
    int batch = 0;
    while (batch < 60 && made + batch < rooms) {
      w.Array(3).Int(op::kJoinOrCreate).Str("kept-" + std::to_string(made + batch));
      lf::rooms::WriteRoomOptions(w, o);
      w.Array(1).Int(op::kLeave);
      ++batch;
    }
    if (!WriteAll(c.fd, lf::test::WsFrame(w.Take()))) break;
    int seen = 0;
    while (seen < batch) {
      int got = 0;
      int64_t v = 0;
      if (!c.Await({op::kRoomJoined, op::kCreateFailed}, got, v)) break;
      if (got == op::kCreateFailed) {
        std::fprintf(stderr, "create failed: %lld\n", static_cast<long long>(v));
        rooms = made;
        break;
      }
      ++seen;
    }
    made += seen;
    if (seen < batch) break;
  }
  std::printf("mode=rooms made=%d seconds=%.1f\n", made, Since(start));
  std::fflush(stdout);
  // Stays connected: its rooms count against a creator that is still here.
  for (;;) {
    std::vector<std::string> ignored;
    if (!c.ReadSome(1000) || !c.Frames(ignored)) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "guess";
  int port = 0, sockets = 19000, perAddress = 30, meetings = 5, rooms = 100000, ttlMs = 120000;
  double seconds = 10;
  CLI::App cli{"rooms_limits_bench: what linefront-rooms' limits leave an attacker and an honest client"};
  cli.add_option("--port", port, "The server's port on 127.0.0.1")->required();
  cli.add_option("--mode", mode, "guess, share, hold or rooms");
  cli.add_option("--seconds", seconds, "guess: how long");
  cli.add_option("--sockets", sockets, "hold: idle WebSockets to hold");
  cli.add_option("--per-address", perAddress, "hold: sockets from one address");
  cli.add_option("--meetings", meetings, "hold: honest meetings to time");
  cli.add_option("--rooms", rooms, "rooms: kept rooms to create");
  cli.add_option("--ttl-ms", ttlMs, "rooms: their time to live");
  CLI11_PARSE(cli, argc, argv);
  gPort = static_cast<uint16_t>(port);
  if (mode == "guess") return Guess(seconds);
  if (mode == "share") return Share();
  if (mode == "hold") return Hold(sockets, perAddress, meetings);
  if (mode == "rooms") return Rooms(rooms, ttlMs);
  std::fprintf(stderr, "unknown --mode %s\n", mode.c_str());
  return 2;
}
