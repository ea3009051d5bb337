// linefront-rooms as a separate process under hostile clients: oversized
// messages and frame headers, garbage and truncated MessagePack, unknown
// operations, calls into a room the client is not in, forged sender numbers,
// floods past the rate limit and thousands of connections that never send.
// After each attack two honest clients still meet and relay in order, the
// room they did not share heard nothing, and the server's resident memory
// comes back near where it stood before; after them all, two copies of the
// game meet on it and finish a match.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "server/Protocol.h"
#include "tests/support/RawSocket.h"
#include "tests/support/RoomsProcess.h"
#include "tests/support/RoomsTestClient.h"

namespace {

namespace fs = std::filesystem;
namespace op = lf::rooms::op;
namespace code = lf::rooms::code;
using lf::rooms::Writer;
using lf::test::ConnectRaw;
using lf::test::RoomsProcess;
using lf::test::RoomsTestClient;
using lf::test::WriteAll;
using lf::test::WsFrame;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// --- the server process --------------------------------------------------------------


std::string GameBinary() {
  if (const char* e = std::getenv("LINEFRONT_GAME_BIN"); e && *e) return e;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "app" / "linefront").string();
}

// A headless bot copy of the game playing one match on the server, with its
// own settings store under `home`. Its log goes to <home>/<profile>.log.
class BotCopy {
 public:
  BotCopy(const std::string& home, const std::string& profile, uint16_t port) : log_(home + "/" + profile + ".log") {
    // A returning player: the first-run movie is behind it.
    lf::Log quiet("bot-setup", false);
    lf::SettingsStore::OpenFile(home + "/.local/share/linefront/" + profile + "/settings.db", quiet)
        ->SetInt("TutorialPlayKey", 1);
    const std::string bin = GameBinary();
    std::vector<std::string> args = {bin, "--headless", "--bot", "--matches", "1", "--speed", "8", "--no-ads",
                                     "--server", "ws://127.0.0.1:" + std::to_string(port), "--profile", profile};
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
      const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
  }
  ~BotCopy() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Log() const {
    std::ifstream f(log_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // Its exit status once it has exited within the deadline; -1 otherwise.
  int WaitExit(Clock::time_point deadline) {
    while (pid_ > 0 && Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      poll(nullptr, 0, 50);
    }
    return -1;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

// --- raw sockets ---------------------------------------------------------------------

// Reads until the peer closes or the deadline passes; what arrived.
std::string ReadUntilClosed(int fd, std::chrono::milliseconds timeout, bool* closed) {
  std::string got;
  *closed = false;
  const auto deadline = Clock::now() + timeout;
  char buf[4096];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      *closed = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The WebSocket upgrade by hand; true once the server has answered 101.
bool Upgrade(int fd, uint16_t port) {
  const std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!WriteAll(fd, req)) return false;
  std::string got;
  char buf[1024];
  const auto deadline = Clock::now() + 3s;
  while (got.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return got.rfind("HTTP/1.1 101", 0) == 0;
}

// The i-th of many loopback client addresses, 16 connections to each
// (within the server's default share of an address).
std::string SpreadAddress(int i) {
  const int a = i / 16;
  return "127.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
}

// What a server sent on a raw socket, frame by frame (server frames are unmasked).
struct ServerFrames {
  std::vector<std::pair<uint8_t, std::string>> frames;  // opcode, payload
  bool closed = false;                                  // the server ended the TCP connection
  // The code of its close frame; 0 without one.
  int CloseCode() const {
    for (const auto& [opcode, payload] : frames)
      if (opcode == 0x8 && payload.size() >= 2)
        return (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]);
    return 0;
  }
  bool Has(uint8_t opcode, const std::string& payload) const {
    return std::find(frames.begin(), frames.end(), std::make_pair(opcode, payload)) != frames.end();
  }
};

// Reads frames until `done` holds, the server ends the connection or the deadline passes.
ServerFrames ReadFrames(int fd, std::chrono::milliseconds timeout,
                        const std::function<bool(const ServerFrames&)>& done = nullptr) {
  ServerFrames out;
  std::string got;
  const auto deadline = Clock::now() + timeout;
  char buf[4096];
  while (Clock::now() < deadline && !(done && done(out))) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      out.closed = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
    while (got.size() >= 2) {
      uint64_t len = static_cast<uint8_t>(got[1]) & 0x7F;
      size_t head = 2;
      if (len == 126) head = 4;
      if (len == 127) head = 10;
      if (got.size() < head) break;
      if (head > 2) {
        len = 0;
        for (size_t i = 2; i < head; ++i) len = (len << 8) | static_cast<uint8_t>(got[i]);
      }
      if (got.size() < head + len) break;
      out.frames.emplace_back(static_cast<uint8_t>(got[0]) & 0x0F, got.substr(head, static_cast<size_t>(len)));
      got.erase(0, head + static_cast<size_t>(len));
    }
  }
  return out;
}

// Drops the connection with a reset instead of a close: pending writes at the server fail.
void Reset(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

std::string HttpGet(uint16_t port, const std::string& path) {
  const int fd = ConnectRaw(port);
  if (fd < 0) return {};
  WriteAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  bool closed = false;
  std::string got = ReadUntilClosed(fd, 3s, &closed);
  close(fd);
  return got;
}

// A value of the server's /metrics (Prometheus text), -1 when absent.
double Metric(uint16_t port, const std::string& name) {
  std::istringstream in(HttpGet(port, "/metrics"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind(name + " ", 0) == 0) return std::strtod(line.c_str() + name.size() + 1, nullptr);
  }
  return -1;
}

// --- clients -------------------------------------------------------------------------

std::unique_ptr<RoomsTestClient> Hello(uint16_t port) {
  auto c = std::make_unique<RoomsTestClient>(port);
  if (!c->Connected() || !c->Hello("v1.0.0") || !c->Expect(op::kLobbyJoined)) return nullptr;
  return c;
}

struct Member {
  std::unique_ptr<RoomsTestClient> c;
  int64_t room = -1;
  int64_t actor = -1;
};

Member Enter(uint16_t port, const std::string& room) {
  Member m{Hello(port)};
  if (!m.c) return m;
  m.c->JoinOrCreate(room, lf::test::TwoPlayerRoom());
  if (auto j = m.c->Expect(op::kRoomJoined)) {
    m.room = j->Int(0);
    m.actor = j->Int(2);
  }
  return m;
}

std::string GridArg(int seed) {
  Writer w;
  std::string grid(256, '\0');
  grid[3] = static_cast<char>(seed);
  w.Ext(67, grid);
  return w.Take();
}

// Two honest clients meet in a fresh room and relay calls both ways, in order,
// each under the sender's own number; a call carries a grid.
void HonestPairMeets(uint16_t port, const std::string& room) {
  Member a = Enter(port, room);
  Member b = Enter(port, room);
  ASSERT_TRUE(a.c && b.c) << "an honest client could not connect";
  ASSERT_GT(a.room, 0);
  ASSERT_EQ(a.room, b.room) << "the two honest clients did not meet";
  ASSERT_TRUE(a.c->Expect(op::kPlayerEntered));
  constexpr int kCalls = 20;
  for (int i = 0; i < kCalls; ++i) {
    Writer args;
    args.Raw(GridArg(i).data(), GridArg(i).size()).Int(i);
    ASSERT_TRUE(a.c->Rpc(a.room, 1, "UpdateBlock", args.Take(), 2));
  }
  for (int i = 0; i < kCalls; ++i) {
    auto m = b.c->Expect(op::kRpcIn);
    ASSERT_TRUE(m) << "call " << i << " was not relayed";
    EXPECT_EQ(m->Int(0), a.actor);
    EXPECT_EQ(m->Str(2), "UpdateBlock");
  }
  Writer ev;
  ev.Array(4).Int(op::kEvent).Int(b.room).Int(1).Str("honest:1500:0");
  ASSERT_TRUE(b.c->Send(ev));
  auto e = a.c->Expect(op::kEventIn);
  ASSERT_TRUE(e) << "the event was not relayed";
  EXPECT_EQ(e->Int(0), b.actor);
}

// --- the attacks -----------------------------------------------------------------------

struct Attack {
  const char* what;
  // Runs against the server; `bystander` is a room of two that must hear nothing.
  std::function<void(uint16_t port, Member& bystander)> run;
};

std::string Packed(const std::function<void(Writer&)>& f) {
  Writer w;
  f(w);
  return w.Take();
}

const std::vector<Attack>& Attacks() {
  static const std::vector<Attack> kAttacks = {
      {"oversized messages close with 1009",
       [](uint16_t port, Member&) {
         for (size_t size : {size_t{4097}, size_t{64} << 10, size_t{4} << 20}) {
           auto c = Hello(port);
           ASSERT_TRUE(c);
           c->SendBytes(std::string(size, '\x90'));
           const int closed = c->WaitClosed(5s);
           // A sender still writing megabytes when the close comes may see the reset first.
           if (size < 8192) EXPECT_EQ(closed, 1009) << size << " bytes";
           else EXPECT_NE(closed, 0) << size << " bytes";
         }
       }},
      {"a frame header that claims 2^40 bytes is cut without waiting for them",
       [](uint16_t port, Member&) {
         const int fd = ConnectRaw(port);
         ASSERT_GE(fd, 0);
         ASSERT_TRUE(Upgrade(fd, port));
         std::string frame = "\x82\xff";
         for (int i = 7; i >= 0; --i) frame += static_cast<char>((uint64_t{1} << 40) >> (8 * i));
         frame += std::string("\x01\x02\x03\x04", 4) + std::string(64, 'x');
         WriteAll(fd, frame);
         bool closed = false;
         ReadUntilClosed(fd, 5s, &closed);
         EXPECT_TRUE(closed);
         close(fd);
       }},
      {"garbage and truncated MessagePack close the connection or get an error",
       [](uint16_t port, Member&) {
         std::mt19937 rng(7);
         const std::string good = Packed([](Writer& w) { w.Array(3).Int(op::kHello).Str("v1.0.0").Int(1); });
         for (int i = 0; i < 60; ++i) {
           auto c = Hello(port);
           ASSERT_TRUE(c);
           std::string junk(1 + rng() % 300, '\0');
           for (char& ch : junk) ch = static_cast<char>(rng());
           if (i % 3 == 0) junk = Packed([&](Writer& w) { w.Array(5).Int(op::kRpc).Int(1).Int(1).Str("x").Array(2); });
           if (i % 3 == 1) junk = good.substr(0, 1 + rng() % (good.size() - 1));
           c->SendBytes(junk);
           // A reply (an error, or the answer to what the bytes happened to spell) or a close.
           const auto m = c->Next(2s);
           EXPECT_TRUE(m || c->WaitClosed(2s) != 0) << "input " << i;
         }
       }},
      {"unknown and server-side operations get an error and nothing else",
       [](uint16_t port, Member&) {
         auto c = Hello(port);
         ASSERT_TRUE(c);
         const std::vector<std::string> msgs = {
             Packed([](Writer& w) { w.Array(1).Int(999); }),
             Packed([](Writer& w) { w.Array(1).Int(-1); }),
             Packed([](Writer& w) { w.Array(5).Int(op::kRpcIn).Int(1).Int(1).Str("GameEnd").Array(0); }),
             Packed([](Writer& w) { w.Array(4).Int(op::kEventIn).Int(1).Int(1).Str("x"); }),
             Packed([](Writer& w) { w.Array(1).Int(op::kRoomJoined); }),
         };
         for (const auto& m : msgs) {
           c->SendBytes(m);
           auto r = c->Expect(op::kError);
           ASSERT_TRUE(r);
           EXPECT_TRUE(r->Int(0) == code::kUnknownOp || r->Int(0) == code::kBadShape) << r->Int(0);
         }
         // The connection still works afterwards.
         c->SendBytes(Packed([](Writer& w) { w.Array(1).Int(op::kJoinRandom); }));
         EXPECT_TRUE(c->Next(2s));
       }},
      {"calls and events into a room the client is not in go nowhere",
       [](uint16_t port, Member& bystander) {
         Member m = Enter(port, "attacker-own");
         ASSERT_TRUE(m.c);
         const std::string grid = GridArg(1);
         ASSERT_TRUE(m.c->Rpc(bystander.room, 1, "GameEnd", grid, 1));
         auto r = m.c->Expect(op::kError);
         ASSERT_TRUE(r);
         EXPECT_EQ(r->Int(0), code::kNotInThatRoom);
         m.c->SendBytes(Packed([&](Writer& w) { w.Array(4).Int(op::kEvent).Int(bystander.room).Int(3).Str(""); }));
         r = m.c->Expect(op::kError);
         ASSERT_TRUE(r);
         EXPECT_EQ(r->Int(0), code::kNotInThatRoom);
         m.c->SendBytes(Packed([&](Writer& w) { w.Array(3).Int(op::kSetOpen).Int(bystander.room).Bool(true); }));
         EXPECT_TRUE(m.c->Expect(op::kError));
         // Outside any room at all.
         auto lobby = Hello(port);
         ASSERT_TRUE(lobby);
         lobby->Rpc(bystander.room, 1, "TurnChange", Packed([](Writer& w) { w.Int(1); }), 1);
         EXPECT_TRUE(lobby->Expect(op::kError));
       }},
      {"forged sender numbers: the server stamps the real one",
       [](uint16_t port, Member&) {
         Member a = Enter(port, "forgery");
         Member b = Enter(port, "forgery");
         ASSERT_TRUE(a.c && b.c && a.room == b.room);
         ASSERT_TRUE(a.c->Expect(op::kPlayerEntered));
         // A sender field of its own: the shape is wrong.
         a.c->SendBytes(Packed([&](Writer& w) { w.Array(6).Int(op::kRpc).Int(a.room).Int(b.actor).Int(1).Str("GameEnd").Array(0); }));
         EXPECT_TRUE(a.c->Expect(op::kError));
         // A relay message sent upstream is not one.
         a.c->SendBytes(Packed([&](Writer& w) { w.Array(5).Int(op::kRpcIn).Int(b.actor).Int(1).Str("GameEnd").Array(0); }));
         EXPECT_TRUE(a.c->Expect(op::kError));
         // A proper call arrives under a's number whatever its arguments say.
         a.c->Rpc(a.room, 1, "GameEnd", Packed([&](Writer& w) { w.Int(b.actor).Bool(false); }), 2);
         auto m = b.c->Expect(op::kRpcIn);
         ASSERT_TRUE(m);
         EXPECT_EQ(m->Int(0), a.actor);
         EXPECT_TRUE(b.c->Quiet(200ms));  // and nothing else got through
       }},
      {"frames a WebSocket server must refuse close with 1002",
       [](uint16_t port, Member&) {
         struct Bad { const char* what; std::string bytes; };
         const std::string key("\x11\x22\x33\x44", 4);
         const std::vector<Bad> bad = {
             {"a reserved bit", std::string("\xc2\x80", 2) + key},
             {"no mask", std::string("\x82\x01x", 3)},
             {"a 16-bit length for 5 bytes", std::string("\x82\xfe\x00\x05", 4) + key + "xxxxx"},
             {"a 64-bit length for 200 bytes", std::string("\x82\xff\0\0\0\0\0\0\0\xc8", 10) + key + std::string(200, 'x')},
             {"an unknown opcode", WsFrame("x", 0x3)},
             {"an unknown control opcode", WsFrame("", 0xB)},
             {"a fragmented ping", WsFrame("", 0x9, false)},
             {"a ping of 126 bytes", WsFrame(std::string(126, 'p'), 0x9)},
             {"a continuation of nothing", WsFrame("x", 0x0)},
             {"a new message inside a fragmented one", WsFrame("a", 0x2, false) + WsFrame("b", 0x2)},
             {"a close of one byte", WsFrame("\x03", 0x8)},
             {"a close with 1005, never sent", WsFrame("\x03\xed", 0x8)},
             {"a close whose reason is not UTF-8", WsFrame("\x03\xe8\xff", 0x8)},
         };
         for (const Bad& b : bad) {
           SCOPED_TRACE(b.what);
           const int fd = ConnectRaw(port);
           ASSERT_GE(fd, 0);
           ASSERT_TRUE(Upgrade(fd, port));
           ASSERT_TRUE(WriteAll(fd, b.bytes));
           // The close frame, then the server's end of the connection without waiting for an answer.
           const ServerFrames got = ReadFrames(fd, 5s);
           EXPECT_EQ(got.CloseCode(), 1002);
           EXPECT_TRUE(got.closed);
           close(fd);
         }
       }},
      {"fragments, a message a byte at a time and many in one write arrive whole and in order",
       [](uint16_t port, Member&) {
         Member partner = Enter(port, "odd-framing");
         ASSERT_TRUE(partner.c && partner.room > 0);
         const int fd = ConnectRaw(port);
         ASSERT_GE(fd, 0);
         const int one = 1;
         setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
         ASSERT_TRUE(Upgrade(fd, port));
         ASSERT_TRUE(WriteAll(fd, WsFrame(Packed([](Writer& w) { w.Array(3).Int(op::kHello).Str("v1.0.0").Int(1); })) +
                                      WsFrame(Packed([](Writer& w) {
                                        w.Array(3).Int(op::kJoinOrCreate).Str("odd-framing");
                                        lf::rooms::WriteRoomOptions(w, lf::test::TwoPlayerRoom());
                                      }))));
         ASSERT_TRUE(partner.c->Expect(op::kPlayerEntered));
         auto call = [&](int i) {
           return Packed([&](Writer& w) { w.Array(5).Int(op::kRpc).Int(partner.room).Int(1).Str("UpdateBlock").Array(1).Int(i); });
         };
         // Call 0 in three fragments with a ping between them.
         const std::string c0 = call(0);
         ASSERT_TRUE(WriteAll(fd, WsFrame(c0.substr(0, 3), 0x2, false) + WsFrame(c0.substr(3, 4), 0x0, false) +
                                      WsFrame("are you there", 0x9) + WsFrame(c0.substr(7), 0x0)));
         // Call 1 a byte at a time.
         for (char byte : WsFrame(call(1))) {
           ASSERT_TRUE(WriteAll(fd, std::string(1, byte)));
           poll(nullptr, 0, 1);
         }
         // Calls 2 to 61 in one write.
         std::string many;
         for (int i = 2; i < 62; ++i) many += WsFrame(call(i));
         ASSERT_TRUE(WriteAll(fd, many));
         for (int i = 0; i < 62; ++i) {
           auto m = partner.c->Expect(op::kRpcIn);
           ASSERT_TRUE(m) << "call " << i << " was not relayed";
           EXPECT_EQ(m->PackedAt(3), Packed([&](Writer& w) { w.Array(1).Int(i); })) << "call " << i;
         }
         EXPECT_TRUE(partner.c->Quiet(100ms));
         // The ping was answered with its own bytes.
         const ServerFrames got = ReadFrames(fd, 3s, [](const ServerFrames& f) { return f.Has(0xA, "are you there"); });
         EXPECT_TRUE(got.Has(0xA, "are you there"));
         // A close of ours is answered with its code, and the server ends the connection.
         ASSERT_TRUE(WriteAll(fd, WsFrame("\x03\xe8", 0x8)));
         const ServerFrames end = ReadFrames(fd, 5s);
         EXPECT_EQ(end.CloseCode(), 1000);
         EXPECT_TRUE(end.closed);
         close(fd);
         EXPECT_TRUE(partner.c->Expect(op::kPlayerLeft));
       }},
      {"a flood past the rate limit is cut with 1008",
       [](uint16_t port, Member&) {
         Member m = Enter(port, "flood");
         ASSERT_TRUE(m.c);
         const std::string one = Packed([&](Writer& w) { w.Array(5).Int(op::kRpc).Int(m.room).Int(1).Str("x").Array(0); });
         // Many small messages in few WebSocket messages: the cap counts messages, not frames.
         std::string batch;
         while (batch.size() + one.size() <= lf::rooms::limit::kFrameBytes) batch += one;
         for (int i = 0; i < 40 && m.c->SendBytes(batch); ++i) {
         }
         EXPECT_EQ(m.c->WaitClosed(5s), 1008);
       }},
      {"resumes with lying tokens and sequence numbers close with 4001 and 4002",
       [](uint16_t port, Member& bystander) {
         static int n = 0;
         const std::string name = "held-" + std::to_string(n++);
         // Numbered clients from an address of their own (refused resumes cost its guesses).
         auto numbered = [&] {
           auto c = std::make_unique<RoomsTestClient>(port, 3s, "127.0.0.9");
           EXPECT_TRUE(c->Connected() && c->Hello("v1.0.0", lf::rooms::kResumeProtocolVersion));
           EXPECT_TRUE(c->Expect(op::kLobbyJoined));
           return c;
         };
         auto a = numbered(), b = numbered();
         a->JoinOrCreate(name, lf::test::TwoPlayerRoom());
         ASSERT_TRUE(a->Expect(op::kRoomJoined));  // a's room before b looks for it
         b->JoinOrCreate(name, lf::test::TwoPlayerRoom());
         auto joined = b->Expect(op::kRoomJoined);
         ASSERT_TRUE(joined);
         const int64_t room = joined->Int(0);
         const std::string token = joined->Str(9);
         ASSERT_TRUE(a->Expect(op::kPlayerEntered));
         b.reset();  // held
         ASSERT_TRUE(a->Expect(op::kPlayerAway));
         std::string wrong = token;
         wrong.back() = wrong.back() == '0' ? '1' : '0';
         struct Lie { int64_t room; std::string token; int64_t last; int close; };
         for (const Lie& lie : {Lie{room, wrong, 0, 4001}, Lie{bystander.room, token, 0, 4001}, Lie{room, token, 99, 4002}}) {
           auto t = numbered();
           t->SendBytes(Packed([&](Writer& w) { w.Array(4).Int(op::kResume).Int(lie.room).Str(lie.token).Int(lie.last); }));
           EXPECT_EQ(t->WaitClosed(), lie.close);
         }
         // A member's call that skips ahead: closed, nothing relayed.
         a->SendBytes(Packed([&](Writer& w) { w.Array(6).Int(op::kRpc).Int(room).Int(7).Int(1).Str("x").Array(0); }));
         EXPECT_EQ(a->WaitClosed(), 4002);
         // The honest seat comes back whole, and hears a's seat held in turn.
         auto back = numbered();
         back->SendBytes(Packed([&](Writer& w) { w.Array(4).Int(op::kResume).Int(room).Str(token).Int(0); }));
         ASSERT_TRUE(back->Expect(op::kResumed));
         ASSERT_TRUE(back->Expect(op::kPlayerAway));
         // Both leave, so that no seat stays held after the attack.
         back->SendBytes(Packed([&](Writer& w) { w.Array(1).Int(op::kLeave); }));
         EXPECT_TRUE(back->Expect(op::kLobbyJoined));
       }},
  };
  return kAttacks;
}

// Two copies of the game meet on the server and finish a whole match.
void TwoCopiesFinishAMatch(uint16_t port) {
  const std::string game = GameBinary();
  ASSERT_TRUE(fs::exists(game)) << "linefront is not built at " << game;
  char tmpl[] = "/tmp/linefront-hostile-game-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string home = tmpl;
  {
    const auto deadline = Clock::now() + 240s;
    BotCopy first(home, "first", port);
    // The second starts looking once the first waits in its room, so they meet.
    while (!first.LogHas("ルームへ入室しました") && Clock::now() < deadline) poll(nullptr, 0, 50);
    BotCopy second(home, "second", port);
    EXPECT_EQ(first.WaitExit(deadline), 0) << first.Log();
    EXPECT_EQ(second.WaitExit(deadline), 0) << second.Log();
    const bool decided = (first.LogHas("match 1 of 1: Win") && second.LogHas("match 1 of 1: Lose")) ||
                         (first.LogHas("match 1 of 1: Lose") && second.LogHas("match 1 of 1: Win")) ||
                         (first.LogHas("match 1 of 1: Draw") && second.LogHas("match 1 of 1: Draw"));
    EXPECT_TRUE(decided) << "the two copies did not finish one match between them";
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}

struct HostileRooms : ::testing::Test {
  // Every honest pair here meets by name from 127.0.0.1: the address's budget
  // of looks at hidden names is off (HostileLimits keeps it).
  virtual std::vector<std::string> Flags() const {
    return {"--rate", "200", "--burst", "400", "--idle-timeout-ms", "3000", "--guess-burst", "0"};
  }
  virtual int ServerStderr() const { return -1; }
  // The honest pairs here relay calls no match would make: the referee is off
  // (hostile_referee_test hits it).
  std::vector<std::string> ServerFlags() const {
    std::vector<std::string> f = Flags();
    f.insert(f.end(), {"--referee", "off"});
    return f;
  }
  RoomsProcess server;
  uint16_t port = 0;
  long baselineKb = 0;

  // Descriptors for the silent connections (and the server, which inherits the limit).
  static int RaiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
    return static_cast<int>(std::min<rlim_t>(r.rlim_cur, 1 << 20));
  }
  int fdLimit = 1024;

  void SetUp() override {
    fdLimit = RaiseDescriptorLimit();
    std::string why;
    ASSERT_TRUE(server.Start(ServerFlags(), why, {.stderrFd = ServerStderr()})) << why;
    port = server.Port();
    // Warm up: what a first match allocates once is not growth.
    for (int i = 0; i < 3; ++i) HonestPairMeets(port, "warm-up-" + std::to_string(i));
    baselineKb = server.RssKb();
    ASSERT_GT(baselineKb, 0);
    margin = server.Sanitized() ? 4 : 1;
  }
  long margin = 1;  // 4 for a sanitizer build of the server
  void TearDown() override {
    if (server.Alive()) {
      EXPECT_EQ(server.Stop(), 0) << "linefront-rooms did not shut down cleanly";
    }
  }
  // Polls until the server holds no open connection and its resident memory is
  // within slackKb of referenceKb; returns the memory it settled at.
  long ExpectRecovered(long referenceKb, long slackKb) {
    const auto deadline = Clock::now() + 15s;
    double open = -1;
    long rss = -1;
    while (Clock::now() < deadline) {
      open = Metric(port, "linefront_rooms_connections");
      rss = server.RssKb();
      if (open == 0 && rss <= referenceKb + slackKb) break;
      poll(nullptr, 0, 50);
    }
    EXPECT_EQ(open, 0) << "connections still open on the server";
    EXPECT_LE(rss, referenceKb + slackKb) << "resident memory " << rss << " KiB against " << referenceKb << " KiB";
    std::printf("  server RSS %ld KiB (start %ld KiB), open connections %g\n", rss, baselineKb, open);
    return rss;
  }
};

// Each attack runs twice. The first may leave the allocator (and, in a
// sanitizer build, its bookkeeping) a little larger; the second must not grow
// the server any further, and neither may take it far from where it started.
TEST_F(HostileRooms, EachAttackLeavesHonestClientsAndMemoryAsTheyWere) {
  int round = 0;
  // LF_HOSTILE_ATTACK=text runs only the attacks whose description holds it (and no game match).
  const char* only = std::getenv("LF_HOSTILE_ATTACK");
  for (const Attack& attack : Attacks()) {
    if (only && !std::strstr(attack.what, only)) continue;
    long afterFirstKb = 0;
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(std::string(attack.what) + ", pass " + std::to_string(pass));
      std::printf("attack: %s (pass %d)\n", attack.what, pass);
      {
        Member a = Enter(port, "bystanders-" + std::to_string(round));
        Member b = Enter(port, "bystanders-" + std::to_string(round));
        ASSERT_TRUE(a.c && b.c && a.room == b.room);
        ASSERT_TRUE(a.c->Expect(op::kPlayerEntered));
        attack.run(port, a);
        ASSERT_TRUE(server.Alive()) << "the server died";
        // The bystanders' room heard nothing from the attack and still relays.
        EXPECT_TRUE(a.c->Quiet(100ms));
        EXPECT_TRUE(b.c->Quiet(100ms));
        a.c->Rpc(a.room, 1, "TurnChange", Packed([](Writer& w) { w.Int(2); }), 1);
        auto m = b.c->Expect(op::kRpcIn);
        ASSERT_TRUE(m) << "the bystanders' room stopped relaying";
        EXPECT_EQ(m->Int(0), a.actor);
      }
      HonestPairMeets(port, "after-" + std::to_string(round++));
      if (pass == 1) afterFirstKb = ExpectRecovered(baselineKb, margin * 8 * 1024);
      else ExpectRecovered(afterFirstKb, margin * 1024);
      if (HasFatalFailure()) return;
    }
  }

  if (only) return;
  // And after all of it, two copies of the game meet and finish a whole match.
  TwoCopiesFinishAMatch(port);
  ExpectRecovered(baselineKb, margin * 8 * 1024);
}

// Thousands of connections that never send: bare TCP and upgraded WebSockets.
// Honest clients still meet meanwhile and the server itself drops the silent
// ones (handshake and idle timeouts). The allocator may keep the first wave's
// peak; a second wave must not grow it.
TEST_F(HostileRooms, ThousandsOfSilentConnectionsAreDroppedByTheServer) {
  // 3000 where the machine allows it; a lower descriptor limit scales the waves down.
  const int total = std::min(3000, fdLimit - 256);
  ASSERT_GE(total, 300) << "the descriptor limit (" << fdLimit << ") leaves no room for silent connections";
  const int kBare = total * 2 / 3, kUpgraded = total - kBare;
  // Closed by the server: reads until each socket sees its end; what is still open.
  auto openAfter = [](std::vector<int>& fds, std::chrono::seconds within) {
    const auto deadline = Clock::now() + within;
    size_t open = fds.size();
    std::vector<bool> done(fds.size(), false);
    char buf[512];
    while (open > 0 && Clock::now() < deadline) {
      std::vector<pollfd> p;
      std::vector<size_t> idx;
      for (size_t i = 0; i < fds.size(); ++i)
        if (!done[i]) {
          p.push_back({fds[i], POLLIN, 0});
          idx.push_back(i);
        }
      if (poll(p.data(), p.size(), 100) <= 0) continue;
      for (size_t k = 0; k < p.size(); ++k) {
        if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fds[idx[k]], buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {  // the end; pings and a close frame before it are read and ignored
          done[idx[k]] = true;
          --open;
        }
      }
    }
    for (int fd : fds) close(fd);
    fds.clear();
    return open;
  };
  long afterFirstKb = 0;
  for (int wave = 1; wave <= 2; ++wave) {
    SCOPED_TRACE("wave " + std::to_string(wave));
    std::vector<int> bare, upgraded;
    // From many addresses, each within its share of the server.
    for (int i = 0; i < kBare; ++i)
      if (int fd = ConnectRaw(port, SpreadAddress(i).c_str()); fd >= 0) bare.push_back(fd);
    for (int i = 0; i < kUpgraded; ++i) {
      const int fd = ConnectRaw(port, SpreadAddress(kBare + i).c_str());
      if (fd < 0) continue;
      if (Upgrade(fd, port)) upgraded.push_back(fd);
      else close(fd);
    }
    EXPECT_EQ(bare.size(), static_cast<size_t>(kBare));
    EXPECT_EQ(upgraded.size(), static_cast<size_t>(kUpgraded));
    std::printf("wave %d: %zu bare and %zu upgraded silent connections; server RSS %ld KiB\n", wave, bare.size(),
                upgraded.size(), server.RssKb());
    HonestPairMeets(port, "among-the-silent-" + std::to_string(wave));
    // The upgraded ones answer no ping: closed at the idle timeout (3 s); the
    // bare ones never finish a request: closed at the handshake timeout (10 s).
    EXPECT_EQ(openAfter(upgraded, 10s), 0u) << "silent WebSockets the server left open";
    EXPECT_EQ(openAfter(bare, 20s), 0u) << "bare connections the server left open";
    HonestPairMeets(port, "after-the-silent-" + std::to_string(wave));
    if (wave == 1) afterFirstKb = ExpectRecovered(baselineKb, margin * 32 * 1024);
    else ExpectRecovered(afterFirstKb, margin * 1024);
  }
}

// One message a second after a burst of 400: the burst is spent exactly by
// the attacker's 400 refused calls, so the 401st is the one over the rate.
struct HostileRoomsSlowRate : HostileRooms {
  std::vector<std::string> Flags() const override {
    return {"--rate", "1", "--burst", "400", "--idle-timeout-ms", "3000", "--guess-burst", "0"};
  }
};

// Hello, 399 refused calls and one over the rate, then a reset: the server
// stops reading at the one over the rate and closes after its replies, but
// every write fails. The connection must still end: out of the lobby (which must not
// touch it again), out of its room (whose other member hears of it), off the
// gauge. Once in the lobby, once in a room, twice each.
TEST_F(HostileRoomsSlowRate, AResetWhileRepliesAreStillBeingWrittenLeavesNoGhost) {
  const std::string bad = Packed([](Writer& w) { w.Array(5).Int(op::kRpc).Int(1).Int(1).Str("x").Array(1).Array(0); });
  std::string batch;
  for (int i = 0; i < 400; ++i) batch += bad;
  const std::string hello = Packed([](Writer& w) { w.Array(3).Int(op::kHello).Str("v1.0.0").Int(1); });
  int round = 0;
  for (bool inRoom : {false, true, false, true}) {
    SCOPED_TRACE(inRoom ? "in a room" : "in the lobby");
    const std::string partnerRoom = "reset-partner-" + std::to_string(round++);
    Member partner = Enter(port, partnerRoom);
    ASSERT_TRUE(partner.c);
    const int fd = ConnectRaw(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Upgrade(fd, port));
    std::string first = WsFrame(hello);
    if (inRoom) first += WsFrame(Packed([&](Writer& w) { w.Array(2).Int(op::kJoin).Str(partnerRoom); }));
    ASSERT_TRUE(WriteAll(fd, first));
    if (inRoom) ASSERT_TRUE(partner.c->Expect(op::kPlayerEntered));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "no answer to hello";
    char answer[4096];
    ASSERT_GT(recv(fd, answer, sizeof answer, 0), 0);
    // The batch and a reset straight after: the server reads the batch, but
    // the write of its replies fails at once.
    ASSERT_TRUE(WriteAll(fd, WsFrame(batch)));
    Reset(fd);
    if (inRoom) EXPECT_TRUE(partner.c->Expect(op::kPlayerLeft, 5s)) << "the partner never heard its room-mate leave";
    ASSERT_TRUE(server.Alive()) << "the server died";
    // A new visible room changes the lobby's list, which goes to every lobby client.
    HonestPairMeets(port, "after-reset-" + std::to_string(round));
    ASSERT_TRUE(server.Alive()) << "the server died";
    partner.c.reset();
    ExpectRecovered(baselineKb, margin * 8 * 1024);
    if (HasFatalFailure()) return;
  }
}

// --- admission, guessing, squatting, floods --------------------------------------------

std::unique_ptr<RoomsTestClient> HelloFrom(uint16_t port, const std::string& from,
                                           int protocol = lf::rooms::kProtocolVersion) {
  auto c = std::make_unique<RoomsTestClient>(port, 3s, from);
  if (!c->Connected() || !c->Hello("v1.0.0", protocol) || !c->Expect(op::kLobbyJoined)) return nullptr;
  return c;
}

// The next message with one of these ops (room lists and the like skipped).
std::optional<lf::test::ServerMsg> NextOf(RoomsTestClient& c, std::initializer_list<int> ops) {
  const auto deadline = Clock::now() + 3s;
  while (Clock::now() < deadline) {
    auto m = c.Next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!m) return std::nullopt;
    if (std::find(ops.begin(), ops.end(), m->op) != ops.end()) return m;
  }
  return std::nullopt;
}

// Keeps every client answering the server's pings until each is closed or
// the deadline passes; the close codes (0: still open).
std::vector<int> PumpUntilClosed(std::vector<std::unique_ptr<RoomsTestClient>>& cs, std::chrono::milliseconds within) {
  std::vector<int> codes(cs.size(), 0);
  const auto deadline = Clock::now() + within;
  size_t open = cs.size();
  while (open > 0 && Clock::now() < deadline)
    for (size_t i = 0; i < cs.size(); ++i)
      if (codes[i] == 0 && (codes[i] = cs[i]->WaitClosed(5ms)) != 0) --open;
  return codes;
}

// The server with the limits set short, so that each is reached within a test,
// its log kept for reading.
struct HostileLimits : HostileRooms {
  std::vector<std::string> Flags() const override {
    return {"--rate", "200", "--burst", "400", "--idle-timeout-ms", "3000", "--hello-timeout-ms", "1000",
            "--join-timeout-ms", "4000", "--room-ttl-max", "1500", "--allow-origin", "https://linefront.test",
            "--log-level", "info"};
  }
  int ServerStderr() const override { return -2; }
  // After every attack: two clients and two copies of the game still meet, the
  // server comes back to where it stood, and its log names no hidden room.
  void Afterwards(const std::string& tag, const std::vector<std::string>& secrets = {}) {
    HonestPairMeets(port, "after-" + tag);
    TwoCopiesFinishAMatch(port);
    ExpectRecovered(baselineKb, margin * 8 * 1024);
    const std::string log = server.Log();
    for (const auto& secret : secrets) EXPECT_EQ(log.find(secret), std::string::npos) << "the log names " << secret;
  }
};

TEST_F(HostileLimits, AnAddressHoldsNoMoreThanItsShareOfConnections) {
  std::vector<int> held;
  int upgraded = 0;
  for (int i = 0; i < 60; ++i) {
    const int fd = ConnectRaw(port, "127.0.0.2");
    ASSERT_GE(fd, 0);
    if (Upgrade(fd, port)) ++upgraded;
    held.push_back(fd);
  }
  EXPECT_EQ(upgraded, 32) << "connections one address held at once";
  EXPECT_GE(Metric(port, "linefront_rooms_refused_connections_address_total"), 28);
  // Another address is not held back by it.
  HonestPairMeets(port, "beside-a-greedy-address");
  for (int fd : held) close(fd);
  Afterwards("greedy-address");
}

TEST_F(HostileLimits, ConnectionsThatNeverSayHelloOrNeverJoinAreClosed) {
  // They answer every ping, so only the deadlines can end them.
  std::vector<std::unique_ptr<RoomsTestClient>> mute, lurkers;
  for (int i = 0; i < 10; ++i) {
    mute.push_back(std::make_unique<RoomsTestClient>(port, 3s, "127.0.0.3"));
    ASSERT_TRUE(mute.back()->Connected());
    lurkers.push_back(HelloFrom(port, "127.0.0.4"));
    ASSERT_TRUE(lurkers.back());
  }
  HonestPairMeets(port, "among-the-lurkers");
  for (int code : PumpUntilClosed(mute, 8s)) EXPECT_EQ(code, 1008) << "a connection that never said hello";
  for (int code : PumpUntilClosed(lurkers, 8s)) EXPECT_EQ(code, 1008) << "a connection that never joined a room";
  EXPECT_GE(Metric(port, "linefront_rooms_deadline_closes_total"), 20);
  mute.clear();
  lurkers.clear();
  Afterwards("lurkers");
}

TEST_F(HostileLimits, PasswordGuessingLearnsNothingAndIsSlowedDown) {
  // Two friends in their password room: it is full.
  Member f1{HelloFrom(port, "127.0.0.1")}, f2{HelloFrom(port, "127.0.0.1")};
  ASSERT_TRUE(f1.c && f2.c);
  f1.c->JoinOrCreate("pw-4711", lf::test::TwoPlayerRoom(false, 60000));
  ASSERT_TRUE(f1.c->Expect(op::kRoomJoined));
  f2.c->SendBytes(Packed([](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-4711"); }));
  ASSERT_TRUE(f2.c->Expect(op::kRoomJoined));
  ASSERT_TRUE(f1.c->Expect(op::kPlayerEntered));
  // A guesser reconnects for every guess; the real password is among them.
  int missing = 0, throttled = 0, other = 0;
  for (int i = 0; i < 40; ++i) {
    auto g = HelloFrom(port, "127.0.0.5");
    ASSERT_TRUE(g);
    const std::string guess = "pw-" + std::to_string(4700 + i % 20);
    if (i % 2 == 0) g->SendBytes(Packed([&](Writer& w) { w.Array(2).Int(op::kJoin).Str(guess); }));
    else g->JoinOrCreate(guess, lf::test::TwoPlayerRoom(false, 0));
    auto r = NextOf(*g, {op::kRoomJoined, op::kJoinFailed, op::kCreateFailed});
    ASSERT_TRUE(r) << "no answer to guess " << guess;
    if (r->op == op::kRoomJoined) {
      // A free name: it made a room, which cost a guess too.
      continue;
    }
    ASSERT_TRUE(r->op == op::kJoinFailed || r->op == op::kCreateFailed) << r->op;
    if (r->Int(0) == code::kRoomMissing) ++missing;
    else if (r->Int(0) == code::kRateLimited) ++throttled;
    else ++other;
  }
  EXPECT_EQ(other, 0) << "a reply told a full or closed hidden room from a missing one";
  EXPECT_GT(throttled, 20) << "the address kept guessing";
  EXPECT_LE(missing, 12);
  EXPECT_GE(Metric(port, "linefront_rooms_failed_joins_total"), 1);
  EXPECT_GE(Metric(port, "linefront_rooms_throttled_joins_total"), 20);
  f1.c.reset();
  f2.c.reset();
  Afterwards("guessing", {"pw-47"});
}

// Guesses that do not come back while a test runs: ten, then none.
struct HostileGuessing : HostileLimits {
  std::vector<std::string> Flags() const override {
    auto f = HostileLimits::Flags();
    f.insert(f.end(), {"--guess-rate", "0.0001"});
    return f;
  }
};

TEST_F(HostileGuessing, OutOfGuessesEveryHiddenOrMissingNameGetsOneAnswerTheRightOneToo) {
  const std::string join = Packed([](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-right"); });
  // A friend waits in its password room; a visible room is full.
  Member friend1{HelloFrom(port, "127.0.0.11")}, v1{HelloFrom(port, "127.0.0.12")}, v2{HelloFrom(port, "127.0.0.13")};
  ASSERT_TRUE(friend1.c && v1.c && v2.c);
  friend1.c->JoinOrCreate("pw-right", lf::test::TwoPlayerRoom(false, 60000));
  ASSERT_TRUE(friend1.c->Expect(op::kRoomJoined));
  for (auto* v : {&v1, &v2}) {
    v->c->JoinOrCreate("open-and-full", lf::test::TwoPlayerRoom(true, 0));
    ASSERT_TRUE(v->c->Expect(op::kRoomJoined));
  }
  // A guesser spends its ten guesses on wrong names, a fresh connection each.
  for (int i = 0; i < 10; ++i) {
    auto g = HelloFrom(port, "127.0.0.14");
    ASSERT_TRUE(g);
    g->SendBytes(Packed([&](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-wrong-" + std::to_string(i)); }));
    auto r = NextOf(*g, {op::kJoinFailed});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Int(0), code::kRoomMissing) << "guess " << i;
  }
  // Then every way of asking for a hidden or missing name gets the same refusal.
  struct Ask {
    const char* what;
    std::function<void(RoomsTestClient&)> send;
    int replyOp;
  };
  const std::vector<Ask> asks = {
      {"join the right name", [&](RoomsTestClient& c) { c.SendBytes(join); }, op::kJoinFailed},
      {"join-or-create the right name", [](RoomsTestClient& c) { c.JoinOrCreate("pw-right", lf::test::TwoPlayerRoom(false, 0)); },
       op::kCreateFailed},
      {"the right name, asking for a visible room",
       [](RoomsTestClient& c) { c.JoinOrCreate("pw-right", lf::test::TwoPlayerRoom(true, 0)); }, op::kCreateFailed},
      {"join a missing name", [](RoomsTestClient& c) { c.SendBytes(Packed([](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-none"); })); },
       op::kJoinFailed},
      {"make a hidden room", [](RoomsTestClient& c) { c.JoinOrCreate("pw-none", lf::test::TwoPlayerRoom(false, 0)); },
       op::kCreateFailed},
      {"make a visible room", [](RoomsTestClient& c) { c.JoinOrCreate("pw-none", lf::test::TwoPlayerRoom(true, 0)); },
       op::kCreateFailed},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.what);
    auto g = HelloFrom(port, "127.0.0.14");
    ASSERT_TRUE(g);
    a.send(*g);
    auto r = NextOf(*g, {op::kRoomJoined, op::kJoinFailed, op::kCreateFailed});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->op, a.replyOp);
    EXPECT_EQ(r->Int(0), code::kRateLimited);
  }
  // A visible room's state is no secret, guesses or none.
  auto g = HelloFrom(port, "127.0.0.14");
  ASSERT_TRUE(g);
  g->SendBytes(Packed([](Writer& w) { w.Array(2).Int(op::kJoin).Str("open-and-full"); }));
  auto full = NextOf(*g, {op::kJoinFailed});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Int(0), code::kRoomFull);
  EXPECT_TRUE(friend1.c->Quiet(300ms)) << "the friend's room was entered by the guesser";
  // The right name costs a guess too: after it, nine wrong ones are looked at, not ten.
  auto right = HelloFrom(port, "127.0.0.15");
  ASSERT_TRUE(right);
  right->SendBytes(join);
  ASSERT_TRUE(NextOf(*right, {op::kRoomJoined})) << "the friend's friend could not join";
  EXPECT_TRUE(friend1.c->Expect(op::kPlayerEntered));
  int looked = 0;
  for (int i = 0; i < 10; ++i) {
    auto h = HelloFrom(port, "127.0.0.15");
    ASSERT_TRUE(h);
    h->SendBytes(Packed([&](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-after-" + std::to_string(i)); }));
    auto r = NextOf(*h, {op::kJoinFailed});
    ASSERT_TRUE(r);
    looked += r->Int(0) == code::kRoomMissing;
  }
  EXPECT_EQ(looked, 9);
  friend1.c.reset();
  v1.c.reset();
  v2.c.reset();
  right.reset();
  Afterwards("oracle", {"pw-right", "pw-none", "pw-wrong", "pw-after"});
}

// Held seats rationed to four an address, and resumes to three at once.
struct HostileHeld : HostileLimits {
  std::vector<std::string> Flags() const override {
    auto f = HostileLimits::Flags();
    f.insert(f.end(), {"--held-per-address", "4", "--resume-burst", "3", "--resume-rate", "0.0001"});
    return f;
  }
};

TEST_F(HostileHeld, DroppedConnectionsHoldNoMoreSeatsThanTheirAddressMayAndGhostRoomsTrapNobody) {
  const int kResume = lf::rooms::kResumeProtocolVersion;
  const std::string joinRandom = Packed([](Writer& w) { w.Array(1).Int(op::kJoinRandom); });
  // Six honest players wait in six visible rooms, each from its own address.
  std::vector<Member> waiting;
  for (int i = 0; i < 6; ++i) {
    Member w{HelloFrom(port, "127.0.1." + std::to_string(i + 1), kResume)};
    ASSERT_TRUE(w.c);
    w.c->JoinOrCreate("waiting-" + std::to_string(i), lf::test::TwoPlayerRoom(true, 0));
    auto j = w.c->Expect(op::kRoomJoined);
    ASSERT_TRUE(j);
    w.room = j->Int(0);
    waiting.push_back(std::move(w));
  }
  // A squatter joins at random and drops every connection without leaving.
  for (int i = 0; i < 6; ++i) {
    auto sq = HelloFrom(port, "127.0.0.30", kResume);
    ASSERT_TRUE(sq);
    sq->SendBytes(joinRandom);
    auto in = NextOf(*sq, {op::kRoomJoined});
    ASSERT_TRUE(in) << "squatter " << i;
    sq.reset();
    // The room it sat in hears it away (held, the first four) or gone (let go at once).
    auto host = std::find_if(waiting.begin(), waiting.end(), [&](const Member& w) { return w.room == in->Int(0); });
    ASSERT_NE(host, waiting.end());
    auto heard = NextOf(*host->c, {op::kPlayerAway, op::kPlayerLeft});
    ASSERT_TRUE(heard) << "squatter " << i;
    EXPECT_EQ(heard->op, i < 4 ? op::kPlayerAway : op::kPlayerLeft) << "squatter " << i;
  }
  EXPECT_EQ(Metric(port, "linefront_rooms_seats_held"), 4);
  EXPECT_EQ(Metric(port, "linefront_rooms_seats_not_held_total"), 2);
  // Its four held seats count against its 32 sockets.
  std::vector<int> fds;
  int upgraded = 0;
  for (int i = 0; i < 40; ++i) {
    const int fd = ConnectRaw(port, "127.0.0.30");
    ASSERT_GE(fd, 0);
    if (Upgrade(fd, port)) ++upgraded;
    fds.push_back(fd);
  }
  EXPECT_EQ(upgraded, 28) << "sockets beside four held seats";
  for (int fd : fds) close(fd);
  // The first room's player gives up: only the squatter's ghost is left in
  // it, and a random joiner is sent where someone waits instead.
  waiting[0].c->SendBytes(Packed([](Writer& w) { w.Array(1).Int(op::kLeave); }));
  ASSERT_TRUE(NextOf(*waiting[0].c, {op::kLobbyJoined}));
  auto newcomer = HelloFrom(port, "127.0.0.31");
  ASSERT_TRUE(newcomer);
  newcomer->SendBytes(joinRandom);
  auto in = NextOf(*newcomer, {op::kRoomJoined, op::kJoinRandomFailed});
  ASSERT_TRUE(in);
  ASSERT_EQ(in->op, op::kRoomJoined);
  EXPECT_NE(in->Int(0), waiting[0].room) << "a random joiner was put in a room of held seats alone";
  newcomer.reset();
  waiting.clear();
  Afterwards("held seats");
}

TEST_F(HostileHeld, AResumeSpendsItsTokenAndOneAddressTakesBackOnlyItsShareOfSeats) {
  const int kRotate = lf::rooms::kRotateProtocolVersion;
  auto a = HelloFrom(port, "127.0.0.40", kRotate), b = HelloFrom(port, "127.0.0.41", kRotate);
  ASSERT_TRUE(a && b);
  a->JoinOrCreate("resumed-often", lf::test::TwoPlayerRoom(true, 0));
  ASSERT_TRUE(a->Expect(op::kRoomJoined));
  b->JoinOrCreate("resumed-often", lf::test::TwoPlayerRoom(true, 0));
  auto joined = b->Expect(op::kRoomJoined);
  ASSERT_TRUE(joined);
  ASSERT_TRUE(a->Expect(op::kPlayerEntered));
  const int64_t room = joined->Int(0);
  std::string token = joined->Str(9);
  auto resume = [&](const std::string& t) {
    auto c = HelloFrom(port, "127.0.0.41", kRotate);
    EXPECT_TRUE(c);
    if (c) c->SendBytes(Packed([&](Writer& w) { w.Array(4).Int(op::kResume).Int(room).Str(t).Int(0); }));
    return c;
  };
  // Dropped, and back with the token: the seat comes with a new one.
  auto dropAndResume = [&](const std::string& t) -> std::optional<lf::test::ServerMsg> {
    b.reset();
    if (!NextOf(*a, {op::kPlayerAway})) return std::nullopt;
    b = resume(t);
    return b ? NextOf(*b, {op::kResumed, op::kError}) : std::nullopt;
  };
  auto first = dropAndResume(token);
  ASSERT_TRUE(first && first->op == op::kResumed);
  ASSERT_EQ(first->fields.size(), 6u);
  const std::string spent = token;
  token = first->Str(5);
  EXPECT_NE(token, spent);
  ASSERT_TRUE(NextOf(*a, {op::kPlayerBack}));
  // The token resumed with is spent: it takes the seat no more (a refusal, which costs a guess, not a resume).
  b.reset();
  ASSERT_TRUE(NextOf(*a, {op::kPlayerAway}));
  EXPECT_EQ(resume(spent)->WaitClosed(), 4001) << "a spent token took the seat back";
  b = resume(token);
  auto second = NextOf(*b, {op::kResumed});
  ASSERT_TRUE(second);
  token = second->Str(5);
  ASSERT_TRUE(NextOf(*a, {op::kPlayerBack}));
  // The third resume is the address's last for now; the fourth waits, and the seat stays held.
  auto third = dropAndResume(token);
  ASSERT_TRUE(third && third->op == op::kResumed);
  token = third->Str(5);
  ASSERT_TRUE(NextOf(*a, {op::kPlayerBack}));
  auto refused = dropAndResume(token);
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->op, op::kError);
  EXPECT_EQ(refused->Int(0), code::kRateLimited);
  EXPECT_TRUE(a->Quiet(300ms)) << "the rationed seat was let go";
  EXPECT_EQ(Metric(port, "linefront_rooms_seats_held"), 1);
  a.reset();
  b.reset();
  Afterwards("resumes");
}

// The room caps alone: making a room costs a guess (it tells that the name
// was free), so with the budget on the caps would never be reached here.
struct HostileRoomCaps : HostileLimits {
  std::vector<std::string> Flags() const override {
    auto f = HostileLimits::Flags();
    f.insert(f.end(), {"--guess-burst", "0"});
    return f;
  }
};

TEST_F(HostileRoomCaps, SquattersGetTheirShareOfRoomsAndKeptRoomsEndSoon) {
  // Kept visible rooms, made and left by one connection, then by more.
  auto squat = [&](RoomsTestClient& c, const std::string& name) {
    c.JoinOrCreate(name, lf::test::TwoPlayerRoom(true, 300000));
    auto r = NextOf(c, {op::kRoomJoined, op::kJoinFailed, op::kCreateFailed});
    if (!r || r->op != op::kRoomJoined) return r ? static_cast<int>(r->Int(0)) : -1;
    c.SendBytes(Packed([](Writer& w) { w.Array(1).Int(op::kLeave); }));
    c.Expect(op::kLobbyJoined);
    return 0;
  };
  const double roomsBefore = Metric(port, "linefront_rooms_rooms");
  auto one = HelloFrom(port, "127.0.0.6");
  ASSERT_TRUE(one);
  int made = 0;
  for (int i = 0; i < 8; ++i) made += squat(*one, "squat-" + std::to_string(i)) == 0;
  EXPECT_EQ(made, 4) << "rooms one connection kept";
  EXPECT_EQ(squat(*one, "squat-more"), code::kTooManyRooms);
  std::vector<std::unique_ptr<RoomsTestClient>> more;
  for (int k = 0; k < 12; ++k) {
    more.push_back(HelloFrom(port, "127.0.0.6"));
    ASSERT_TRUE(more.back());
    for (int i = 0; i < 4; ++i) made += squat(*more.back(), "squat-" + std::to_string(k) + "-" + std::to_string(i)) == 0;
  }
  EXPECT_EQ(made, 32) << "rooms one address kept";
  EXPECT_LE(Metric(port, "linefront_rooms_rooms"), roomsBefore + 32);
  // Asked to keep them 300 s, the server keeps them 1.5 s.
  const auto deadline = Clock::now() + 10s;
  while (Metric(port, "linefront_rooms_rooms") > roomsBefore && Clock::now() < deadline) poll(nullptr, 0, 50);
  EXPECT_LE(Metric(port, "linefront_rooms_rooms"), roomsBefore) << "kept rooms outlived the server's time to live";
  one.reset();
  more.clear();
  Afterwards("squatting");
}

TEST_F(HostileRoomCaps, EmptyKeptRoomsTrapNoRandomJoiner) {
  // Visible open rooms of one and of two seats, made and left empty.
  std::vector<std::unique_ptr<RoomsTestClient>> makers;
  for (int k = 0; k < 5; ++k) {
    makers.push_back(HelloFrom(port, "127.0.0.10"));
    ASSERT_TRUE(makers.back());
    for (int i = 0; i < 4; ++i) {
      lf::rooms::WireRoomOptions o = lf::test::TwoPlayerRoom(true, 60000);
      o.maxPlayers = i % 2 ? 1 : 2;
      makers.back()->JoinOrCreate("trap-" + std::to_string(k) + "-" + std::to_string(i), o);
      ASSERT_TRUE(makers.back()->Expect(op::kRoomJoined));
      makers.back()->SendBytes(Packed([](Writer& w) { w.Array(1).Int(op::kLeave); }));
      ASSERT_TRUE(makers.back()->Expect(op::kLobbyJoined));
    }
  }
  // Nobody waits: the first random joiner hears so and makes its own room,
  // and the second finds the first there.
  const std::string joinRandom = Packed([](Writer& w) { w.Array(1).Int(op::kJoinRandom); });
  Member a{HelloFrom(port, "127.0.0.1")}, b{HelloFrom(port, "127.0.0.1")};
  ASSERT_TRUE(a.c && b.c);
  a.c->SendBytes(joinRandom);
  auto none = NextOf(*a.c, {op::kJoinRandomFailed, op::kRoomJoined});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->op, op::kJoinRandomFailed) << "a random join put a player alone in an empty room";
  a.c->JoinOrCreate("waiting-for-anyone", lf::test::TwoPlayerRoom(true, 0));
  auto ja = a.c->Expect(op::kRoomJoined);
  ASSERT_TRUE(ja);
  b.c->SendBytes(joinRandom);
  auto jb = NextOf(*b.c, {op::kJoinRandomFailed, op::kRoomJoined});
  ASSERT_TRUE(jb);
  ASSERT_EQ(jb->op, op::kRoomJoined);
  EXPECT_EQ(jb->Int(0), ja->Int(0)) << "the second random joiner did not find the first";
  a.c.reset();
  b.c.reset();
  makers.clear();
  Afterwards("traps");
}

TEST_F(HostileLimits, OnlyTheMasterOpensOrShowsItsRoom) {
  Member master{HelloFrom(port, "127.0.0.1")}, guest{HelloFrom(port, "127.0.0.7")};
  auto watcher = HelloFrom(port, "127.0.0.1");
  ASSERT_TRUE(master.c && guest.c && watcher);
  master.c->JoinOrCreate("pw-8642", lf::test::TwoPlayerRoom(false, 0));
  auto j = master.c->Expect(op::kRoomJoined);
  ASSERT_TRUE(j);
  const int64_t room = j->Int(0);
  guest.c->SendBytes(Packed([](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-8642"); }));
  ASSERT_TRUE(guest.c->Expect(op::kRoomJoined));
  for (int opcode : {op::kSetVisible, op::kSetOpen}) {
    guest.c->SendBytes(Packed([&](Writer& w) { w.Array(3).Int(opcode).Int(room).Bool(true); }));
    auto e = guest.c->Expect(op::kError);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Int(0), code::kNotMaster);
  }
  EXPECT_FALSE(master.c->Expect(op::kRoomState, 300ms)) << "the guest changed the room's flags";
  // No list names it.
  while (auto m = watcher->Next(700ms))
    if (m->op == op::kRoomList) EXPECT_EQ(m->PackedAt(1).find("pw-8642"), std::string::npos);
  master.c.reset();
  guest.c.reset();
  watcher.reset();
  Afterwards("master-only", {"pw-8642"});
}

TEST_F(HostileLimits, EmptyMessagesPongsAndEmptyFragmentsAreNotFree) {
  const std::string hello = WsFrame(Packed([](Writer& w) { w.Array(3).Int(op::kHello).Str("v1.0.0").Int(1); }));
  struct Flood {
    const char* what;
    std::string unit;  // sent over and over
    std::string start;
  };
  const std::vector<Flood> floods = {
      {"empty binary messages", WsFrame("", 0x2), hello},
      {"unasked pongs", WsFrame("", 0xA), hello},
      {"empty fragments of a message that never ends", WsFrame("", 0x0, false), hello + WsFrame("", 0x2, false)},
  };
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.what);
    const int fd = ConnectRaw(port, "127.0.0.8");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Upgrade(fd, port));
    ASSERT_TRUE(WriteAll(fd, f.start));
    std::string burst;
    while (burst.size() < 4096) burst += f.unit;
    bool cut = false;
    const auto deadline = Clock::now() + 10s;
    while (!cut && Clock::now() < deadline) {
      if (!WriteAll(fd, burst)) cut = true;
      pollfd p{fd, POLLIN, 0};
      char buf[4096];
      while (!cut && poll(&p, 1, 0) == 1)
        if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) cut = true;
    }
    EXPECT_TRUE(cut) << "the server kept reading";
    close(fd);
  }
  EXPECT_GE(Metric(port, "linefront_rooms_rate_closes_total"), 3);
  Afterwards("free-floods");
}

// A client that keeps the connection busy with pongs but never answers the
// server's close is cut at the handshake time-out (10 s), not kept for good.
TEST_F(HostileLimits, AServersCloseNeverAnsweredIsCut) {
  const int fd = ConnectRaw(port, "127.0.0.11");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Upgrade(fd, port));
  // A text message: the server closes with 1003.
  ASSERT_TRUE(WriteAll(fd, WsFrame("[1]", 0x1)));
  ServerFrames got = ReadFrames(fd, 3s, [](const ServerFrames& f) { return f.CloseCode() != 0; });
  ASSERT_EQ(got.CloseCode(), 1003);
  const auto start = Clock::now();
  bool cut = false;
  while (!cut && Clock::now() - start < 20s) cut = !WriteAll(fd, WsFrame("", 0xA)) || ReadFrames(fd, 500ms).closed;
  EXPECT_TRUE(cut) << "the server kept a close that was never answered";
  EXPECT_GE(Clock::now() - start, 5s) << "cut before the handshake time-out: the pongs did not keep it heard";
  close(fd);
  HonestPairMeets(port, "after-an-unanswered-close");
  ExpectRecovered(baselineKb, margin * 8 * 1024);
}

TEST_F(HostileLimits, ALobbyHearsAChangingListAtMostTwiceASecond) {
  auto watcher = HelloFrom(port, "127.0.0.1");
  ASSERT_TRUE(watcher);
  Member churn{HelloFrom(port, "127.0.0.9")};
  ASSERT_TRUE(churn.c);
  churn.c->JoinOrCreate("churn", lf::test::TwoPlayerRoom(true, 0));
  auto j = churn.c->Expect(op::kRoomJoined);
  ASSERT_TRUE(j);
  while (watcher->Next(600ms)) {
  }
  // 2 s of the master flipping its room's visibility as fast as its rate allows.
  int lists = 0;
  const auto start = Clock::now();
  bool flag = false;
  while (Clock::now() - start < 2s) {
    for (int i = 0; i < 5; ++i)
      churn.c->SendBytes(Packed([&](Writer& w) { w.Array(3).Int(op::kSetVisible).Int(j->Int(0)).Bool(flag = !flag); }));
    while (auto m = watcher->Next(10ms)) lists += m->op == op::kRoomList;
  }
  while (auto m = watcher->Next(600ms)) lists += m->op == op::kRoomList;
  EXPECT_GE(lists, 1);
  EXPECT_LE(lists, 6) << "room lists pushed to one lobby client in 2 s";
  watcher.reset();
  churn.c.reset();
  Afterwards("list-churn");
}

TEST_F(HostileLimits, TheUpgradeIsOnItsPathFromAllowedOriginsAndNamesNoLibrary) {
  auto upgrade = [&](const std::string& path, const std::string& origin) {
    const int fd = ConnectRaw(port);
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) req += "Origin: " + origin + "\r\n";
    WriteAll(fd, req + "\r\n");
    std::string got;
    char buf[2048];
    const auto deadline = Clock::now() + 3s;
    while (got.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return got;
  };
  EXPECT_EQ(upgrade("/", "").rfind("HTTP/1.1 101", 0), 0u);
  EXPECT_EQ(upgrade("/", "https://linefront.test").rfind("HTTP/1.1 101", 0), 0u);
  EXPECT_EQ(upgrade("/", "https://evil.test").rfind("HTTP/1.1 403", 0), 0u);
  EXPECT_EQ(upgrade("/elsewhere", "").rfind("HTTP/1.1 404", 0), 0u);
  const std::string ok = upgrade("/", "");
  EXPECT_NE(ok.find("linefront-rooms"), std::string::npos);
  for (const char* lib : {"Boost", "Beast", "beast"}) EXPECT_EQ(ok.find(lib), std::string::npos) << ok;
  Afterwards("upgrade");
}

// Our front door at 127.0.0.20: every player it carries is named by the
// X-Forwarded-For it appends (198.51.100.x here).
struct HostileDoor : HostileLimits {
  std::vector<std::string> Flags() const override {
    auto f = HostileLimits::Flags();
    f.insert(f.end(), {"--trusted-proxy", "127.0.0.20"});
    return f;
  }
};

std::unique_ptr<RoomsTestClient> HelloThroughDoor(uint16_t port, const std::string& player) {
  auto c = std::make_unique<RoomsTestClient>(port, 3s, "127.0.0.20", player);
  if (!c->Connected() || !c->Hello("v1.0.0") || !c->Expect(op::kLobbyJoined)) return nullptr;
  return c;
}

TEST_F(HostileDoor, BehindTheDoorEachPlayerHasItsOwnShareAndNobodyElseNamesOne) {
  auto connected = [](std::vector<std::unique_ptr<RoomsTestClient>>& cs) {
    return std::count_if(cs.begin(), cs.end(), [](auto& c) { return c->Connected(); });
  };
  // One player through the door holds its share of sockets and no more; the
  // door itself is not held to it.
  std::vector<std::unique_ptr<RoomsTestClient>> greedy, spoofers;
  for (int i = 0; i < 40; ++i) greedy.push_back(std::make_unique<RoomsTestClient>(port, 3s, "127.0.0.20", "198.51.100.7"));
  EXPECT_EQ(connected(greedy), 32) << "sockets of one player through the door";
  // What a client put in the field before the door's entry names nobody.
  EXPECT_TRUE(RoomsTestClient(port, 3s, "127.0.0.20", "198.51.100.7, 198.51.100.9").Connected());
  // A client that is not the door cannot name itself someone else.
  for (int i = 0; i < 40; ++i)
    spoofers.push_back(std::make_unique<RoomsTestClient>(port, 3s, "127.0.0.21", "198.51.100." + std::to_string(100 + i)));
  EXPECT_EQ(connected(spoofers), 32) << "sockets of a client naming a new address on each";
  // The door naming nobody is refused, and counted.
  const int fd = ConnectRaw(port, "127.0.0.20");
  WriteAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  bool closed = false;
  EXPECT_EQ(ReadUntilClosed(fd, 3s, &closed).rfind("HTTP/1.1 400", 0), 0u);
  close(fd);
  EXPECT_EQ(Metric(port, "linefront_rooms_refused_forward_total"), 1);
  greedy.clear();
  spoofers.clear();

  // A guesser through the door spends its own budget, not its neighbours':
  // two friends through the same door still meet in their password room.
  int throttled = 0;
  for (int i = 0; i < 20; ++i) {
    auto g = HelloThroughDoor(port, "198.51.100.5");
    ASSERT_TRUE(g);
    g->SendBytes(Packed([&](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-" + std::to_string(1000 + i)); }));
    auto r = NextOf(*g, {op::kJoinFailed});
    ASSERT_TRUE(r);
    if (r->Int(0) == code::kRateLimited) ++throttled;
  }
  EXPECT_GE(throttled, 8) << "the guesser through the door kept guessing";
  Member f1{HelloThroughDoor(port, "198.51.100.4")}, f2{HelloThroughDoor(port, "198.51.100.6")};
  ASSERT_TRUE(f1.c && f2.c);
  f1.c->JoinOrCreate("pw-2024", lf::test::TwoPlayerRoom(false, 60000));
  ASSERT_TRUE(f1.c->Expect(op::kRoomJoined));
  f2.c->SendBytes(Packed([](Writer& w) { w.Array(2).Int(op::kJoin).Str("pw-2024"); }));
  EXPECT_TRUE(f2.c->Expect(op::kRoomJoined)) << "a friend through the door was held back by the guesser";
  f1.c.reset();
  f2.c.reset();
  Afterwards("door", {"pw-2024"});
}

// At the server's cap, the oldest connections that wait in no room give way.
struct HostileFullServer : HostileLimits {
  std::vector<std::string> Flags() const override {
    return {"--rate", "200", "--burst", "400", "--idle-timeout-ms", "3000", "--max-connections", "60",
            "--max-per-address", "0", "--log-level", "info"};
  }
};

TEST_F(HostileFullServer, IdleConnectionsGiveWayToPlayersAtTheCap) {
  std::vector<std::unique_ptr<RoomsTestClient>> idle;
  for (int i = 0; i < 70; ++i) {
    auto c = std::make_unique<RoomsTestClient>(port, 3s, SpreadAddress(i));
    if (c->Connected() && c->Hello("v1.0.0")) idle.push_back(std::move(c));
  }
  PumpUntilClosed(idle, 300ms);
  EXPECT_LE(Metric(port, "linefront_rooms_sockets"), 62);
  HonestPairMeets(port, "at-the-cap");
  EXPECT_GE(Metric(port, "linefront_rooms_evicted_total"), 10);
  TwoCopiesFinishAMatch(port);
  idle.clear();
  ExpectRecovered(baselineKb, margin * 8 * 1024);
}

// A log nobody reads: the server's stderr is a pipe left full.
struct HostileStalledLog : HostileRooms {
  int pipeFds[2] = {-1, -1};
  std::vector<std::string> Flags() const override {
    return {"--rate", "200", "--burst", "400", "--idle-timeout-ms", "3000", "--log-level", "debug", "--log-queue", "64",
            "--guess-burst", "0"};
  }
  int ServerStderr() const override { return pipeFds[1]; }
  std::thread drain;
  void SetUp() override {
    ASSERT_EQ(pipe(pipeFds), 0);
    HostileRooms::SetUp();
    close(pipeFds[1]);  // the server's end alone
  }
  void TearDown() override {
    // Someone reads at last, so that the server can write its last lines and exit.
    drain = std::thread([fd = pipeFds[0]] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
    });
    HostileRooms::TearDown();
    if (server.Alive()) server.Stop();
    drain.join();
    close(pipeFds[0]);
  }
};

TEST_F(HostileStalledLog, AFullLogPipeStallsNoHandler) {
  // Many logged events: far more than the pipe holds.
  for (int i = 0; i < 1000; ++i) {
    Member m = Enter(port, "logged-" + std::to_string(i));
    ASSERT_TRUE(m.c) << "connection " << i;
  }
  HonestPairMeets(port, "with-a-stalled-log");
  EXPECT_GT(Metric(port, "linefront_rooms_log_dropped_total"), 0);
  TwoCopiesFinishAMatch(port);
  ExpectRecovered(baselineKb, margin * 8 * 1024);
}

// The web copy's files on the game port (--web): hostile paths get their
// refusals, and a crowd of readers that take a large file and never read it
// costs the server no memory (files are streamed, not loaded), while two
// copies of the game meet and finish a match beside them.
struct HostileWeb : HostileRooms {
  static const std::string& Folder() {
    static const std::string dir = [] {
      const fs::path d = fs::temp_directory_path() / ("lf-hostile-web-" + std::to_string(getpid()));
      fs::create_directories(d / "assets");
      std::ofstream(d / "index.html") << "<!doctype html>page";
      std::ofstream big(d / "assets" / "big.data", std::ios::binary);
      const std::string mib(1 << 20, 'x');
      for (int i = 0; i < 16; ++i) big << mib;
      std::ofstream(d.parent_path() / ("lf-hostile-secret-" + std::to_string(getpid()))) << "secret";
      std::error_code ec;
      fs::create_symlink(d.parent_path() / ("lf-hostile-secret-" + std::to_string(getpid())), d / "secret", ec);
      return d.string();
    }();
    return dir;
  }
  std::vector<std::string> Flags() const override {
    std::vector<std::string> f = HostileRooms::Flags();
    f.insert(f.end(), {"--web", Folder()});
    return f;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    fs::remove(fs::path(Folder()).parent_path() / ("lf-hostile-secret-" + std::to_string(getpid())), ec);
  }
};

TEST_F(HostileWeb, HostilePathsAreRefusedAndSlowReadersOfABigFileCostNoMemory) {
  struct Case { const char* target; const char* status; };
  const Case cases[] = {
      {"/../../etc/passwd", "HTTP/1.1 400"}, {"/%2e%2e/%2e%2e/etc/passwd", "HTTP/1.1 400"},
      {"/assets/..%2f..%2fsecret", "HTTP/1.1 400"}, {"/secret", "HTTP/1.1 403"},
      {"/.hidden", "HTTP/1.1 404"}, {"/index.html%00", "HTTP/1.1 400"}, {"/", "HTTP/1.1 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string got = HttpGet(port, c.target);
    EXPECT_EQ(got.rfind(c.status, 0), 0u) << got.substr(0, 80);
    EXPECT_EQ(got.find("secret\n"), std::string::npos);
  }
  EXPECT_EQ(HttpGet(port, "/" + std::string(4000, 'a')).rfind("HTTP/1.1 4", 0), 0u) << "an overlong target";

  // Readers that ask for 16 MiB each and never read (small receive buffers, many addresses).
  std::vector<int> readers;
  for (int i = 0; i < 60; ++i) {
    const int fd = ConnectRaw(port, SpreadAddress(i).c_str(), 4096);
    if (fd < 0) continue;
    WriteAll(fd, "GET /assets/big.data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    readers.push_back(fd);
  }
  ASSERT_GE(readers.size(), 50u);
  HonestPairMeets(port, "beside-the-readers");
  // Loaded whole, the files would be 60 x 16 MiB; streamed, only socket buffers.
  EXPECT_LE(server.RssKb(), baselineKb + margin * 24 * 1024) << "the server holds the files in memory";
  TwoCopiesFinishAMatch(port);
  for (int fd : readers) Reset(fd);
  ExpectRecovered(baselineKb, margin * 8 * 1024);
}

}  // namespace
