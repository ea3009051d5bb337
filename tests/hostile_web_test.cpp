// linefront-rooms' HTTP side under hostile clients, as a separate process:
// slow readers of the web copy's files at a low descriptor limit (they give
// way at the cap, and the server keeps descriptors of its own for /metrics,
// new sockets and an honest pair), bytes sent right behind the upgrade
// request (a whole hello, or a frame split there, on plain TCP and TLS), the
// headers every file is sent with, byte ranges, and /metrics kept from
// remote askers unless it is made public.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "server/Protocol.h"
#include "tests/support/RawSocket.h"
#include "tests/support/RoomsProcess.h"
#include "tests/support/RoomsTestClient.h"

namespace {

namespace fs = std::filesystem;
namespace op = lf::rooms::op;
using lf::rooms::Writer;
using lf::test::ConnectRaw;
using lf::test::RoomsTestClient;
using lf::test::WriteAll;
using lf::test::WsFrame;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


// linefront-rooms on a free port, optionally under a descriptor limit of its
// own, its log in a file. The honest pairs relay calls no match would make:
// the referee is off.
struct Rooms : lf::test::RoomsProcess {
  bool Start(std::vector<std::string> extra, std::string& why, int fdLimit = 0) {
    extra.insert(extra.begin(), {"--referee", "off", "--log-level", std::getenv("LF_TEST_SERVER_LOG") ? "debug" : "warn"});
    return RoomsProcess::Start(extra, why, {.stderrFd = -2, .fdLimit = fdLimit});
  }
};

// The web copy the tests serve: a page with an inline script and style, a
// file of 1000 known bytes, and a large one.
const fs::path& Site() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("lf-hostile-web-site-" + std::to_string(getpid()));
    fs::create_directories(d / "assets");
    std::ofstream(d / "index.html") << "<!doctype html><html><head><style>body{margin:0}</style></head><body>"
                                       "<canvas id=\"c\"></canvas><script>var Module={};</script>"
                                       "<script async src=\"linefront.js\"></script></body></html>";
    std::ofstream(d / "linefront.js") << "// program";
    std::string known;
    for (int i = 0; i < 1000; ++i) known += static_cast<char>('A' + i % 26);
    std::ofstream(d / "assets" / "known.data", std::ios::binary) << known;
    std::ofstream big(d / "assets" / "big.data", std::ios::binary);
    const std::string mib(1 << 20, 'x');
    for (int i = 0; i < 8; ++i) big << mib;
    return d;
  }();
  return dir;
}

// --- HTTP by hand ------------------------------------------------------------------

std::string ReadUntilClosed(int fd, std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = Clock::now() + timeout;
  char buf[8192];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

struct Reply {
  int status = 0;
  std::string head, body;
  // A header's value (first of its name, case as sent by the server), empty when absent.
  std::string Field(const std::string& name) const {
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
        return line.substr(name.size() + 2);
    }
    return {};
  }
};

Reply Parse(const std::string& raw) {
  Reply r;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return r;
  r.status = std::atoi(raw.c_str() + 9);
  r.head = raw.substr(0, end + 2);
  r.body = raw.substr(end + 4);
  return r;
}

Reply Get(uint16_t port, const std::string& path, const std::string& fields = "", const char* from = nullptr) {
  const int fd = ConnectRaw(port, from);
  if (fd < 0) return {};
  WriteAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields + "\r\n");
  Reply r = Parse(ReadUntilClosed(fd, 5s));
  close(fd);
  return r;
}

// A value of /metrics as this machine sees it, -1 when absent.
double Metric(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + " ", 0) == 0) return std::strtod(line.c_str() + name.size() + 1, nullptr);
  return -1;
}

std::string SpreadAddress(int i) {
  const int a = i / 16;
  return "127.3." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
}

// --- WebSocket bytes ------------------------------------------------------------------

std::string UpgradeRequest(uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

std::string HelloFrame() {
  Writer w;
  w.Array(3).Int(op::kHello).Str("v1.0.0").Int(lf::rooms::kProtocolVersion);
  return WsFrame(w.Take());
}

// What the server said after its 101: the payloads of its frames, and the code of a close.
struct AfterUpgrade {
  bool upgraded = false;
  std::vector<std::string> payloads;
  int closeCode = 0;
  bool Heard(const std::string& payload) const {
    return std::find(payloads.begin(), payloads.end(), payload) != payloads.end();
  }
};

AfterUpgrade ReadFrames(std::string got) {
  AfterUpgrade out;
  const size_t end = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.1 101", 0) != 0 || end == std::string::npos) return out;
  out.upgraded = true;
  got.erase(0, end + 4);
  while (got.size() >= 2) {
    uint64_t len = static_cast<uint8_t>(got[1]) & 0x7F;
    size_t head = len == 126 ? 4 : len == 127 ? 10 : 2;
    if (got.size() < head) break;
    if (head > 2) {
      len = 0;
      for (size_t i = 2; i < head; ++i) len = (len << 8) | static_cast<uint8_t>(got[i]);
    }
    if (got.size() < head + len) break;
    const std::string payload = got.substr(head, static_cast<size_t>(len));
    if ((got[0] & 0x0F) == 0x8 && payload.size() >= 2)
      out.closeCode = (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]);
    else
      out.payloads.push_back(payload);
    got.erase(0, head + static_cast<size_t>(len));
  }
  return out;
}

const std::string kLobbyJoined = "\x91\x65";  // [101]

// Reads a raw socket until the lobby's welcome or a close arrives (`got`: what was read before).
AfterUpgrade ReadUntilWelcome(int fd, std::string got = {}) {
  AfterUpgrade seen = ReadFrames(got);
  const auto deadline = Clock::now() + 8s;
  char buf[4096];
  while (Clock::now() < deadline && !seen.Heard(kLobbyJoined) && !seen.closeCode) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    seen = ReadFrames(got);
  }
  return seen;
}

// --- honest clients -------------------------------------------------------------------

std::unique_ptr<RoomsTestClient> Hello(uint16_t port) {
  auto c = std::make_unique<RoomsTestClient>(port, 5s);
  if (!c->Connected() || !c->Hello("v1.0.0") || !c->Expect(op::kLobbyJoined, 5s)) return nullptr;
  return c;
}

// Two honest clients meet in a fresh room, relay calls both ways in order,
// and one leaves: the other hears it.
void HonestPairMeetsAndFinishes(uint16_t port, const std::string& room) {
  auto a = Hello(port);
  ASSERT_TRUE(a) << "an honest client could not say hello";
  a->JoinOrCreate(room, lf::test::TwoPlayerRoom());
  auto ja = a->Expect(op::kRoomJoined, 5s);
  ASSERT_TRUE(ja);
  auto b = Hello(port);
  ASSERT_TRUE(b) << "the second honest client could not say hello";
  b->JoinOrCreate(room, lf::test::TwoPlayerRoom());
  auto jb = b->Expect(op::kRoomJoined, 5s);
  ASSERT_TRUE(jb);
  ASSERT_EQ(ja->Int(0), jb->Int(0)) << "the two honest clients did not meet";
  ASSERT_TRUE(a->Expect(op::kPlayerEntered, 5s));
  for (int i = 0; i < 10; ++i) {
    Writer args;
    args.Int(i);
    ASSERT_TRUE(a->Rpc(ja->Int(0), 1, "TurnChange", args.Take(), 1));
    Writer back;
    back.Int(100 + i);
    ASSERT_TRUE(b->Rpc(jb->Int(0), 1, "TurnChange", back.Take(), 1));
  }
  for (int i = 0; i < 10; ++i) {
    auto m = b->Expect(op::kRpcIn, 5s);
    ASSERT_TRUE(m) << "call " << i << " was not relayed";
    auto n = a->Expect(op::kRpcIn, 5s);
    ASSERT_TRUE(n) << "answer " << i << " was not relayed";
  }
  Writer leave;
  leave.Array(1).Int(op::kLeave);
  ASSERT_TRUE(b->Send(leave));
  EXPECT_TRUE(a->Expect(op::kPlayerLeft, 5s)) << "the one who stayed did not hear the other leave";
}

// A reader of the large file from `from` (with a receive buffer of `rcvbuf`
// bytes, 0: the usual); -1 when it cannot connect.
int AskForTheLargeFile(uint16_t port, const std::string& from, int rcvbuf = 4096) {
  const int fd = ConnectRaw(port, from.c_str(), rcvbuf);
  if (fd >= 0) WriteAll(fd, "GET /assets/big.data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return fd;
}

// Asks /metrics until `name` has the value `want` (within 10 s); the last value seen.
double AwaitMetric(uint16_t port, const std::string& name, double want) {
  const auto deadline = Clock::now() + 10s;
  double seen = -1;
  while (Clock::now() < deadline && (seen = Metric(Get(port, "/metrics").body, name)) != want) poll(nullptr, 0, 20);
  return seen;
}

// --- slow readers at a low descriptor limit -------------------------------------------

// Under a limit of 300 descriptors, hundreds of readers ask for a large file
// and never read it: each holds a socket and a file. They meet the cap (both
// counted) and give way there, so the server never runs out: /healthz,
// /metrics, a page and an honest pair are answered among them.
TEST(HostileWebDescriptors, SlowReadersOfFilesGiveWayBeforeTheDescriptorsRunOut) {
  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = own.rlim_max;
  setrlimit(RLIMIT_NOFILE, &own);
  getrlimit(RLIMIT_NOFILE, &own);
  ASSERT_GE(own.rlim_cur, 1024u) << "this test needs 1024 descriptors of its own";
  Rooms server;
  std::string why;
  ASSERT_TRUE(server.Start({"--web", Site().string()}, why, 300)) << why;
  const uint16_t port = server.Port();

  std::vector<int> readers;
  for (int i = 0; i < 400; ++i)
    if (const int fd = AskForTheLargeFile(port, SpreadAddress(i)); fd >= 0) readers.push_back(fd);
  ASSERT_GE(readers.size(), 350u);

  // The server keeps answering while they all wait on it.
  const Reply health = Get(port, "/healthz");
  EXPECT_EQ(health.status, 200) << "no /healthz among the slow readers";
  const Reply page = Get(port, "/");
  EXPECT_EQ(page.status, 200) << "no page among the slow readers";
  EXPECT_NE(page.body.find("<canvas"), std::string::npos);
  HonestPairMeetsAndFinishes(port, "among-slow-readers");

  const Reply metrics = Get(port, "/metrics");
  ASSERT_EQ(metrics.status, 200) << "no /metrics among the slow readers";
  const double cap = Metric(metrics.body, "linefront_rooms_descriptor_cap");
  const double sockets = Metric(metrics.body, "linefront_rooms_sockets");
  const double files = Metric(metrics.body, "linefront_rooms_files");
  const double open = Metric(metrics.body, "process_open_fds");
  const double max = Metric(metrics.body, "process_max_fds");
  std::printf("  cap %g: %g sockets + %g files; %g of %g descriptors open, %g left; %g evicted\n", cap, sockets, files,
              open, max, max - open, Metric(metrics.body, "linefront_rooms_evicted_total"));
  EXPECT_GT(files, 0) << "no slow reader holds a file";
  EXPECT_LE(sockets + files, cap + 32) << "past the cap by more than the evictions under way";
  // Sockets and files stay within half the reserve (64) past the cap: the rest is the server's own.
  EXPECT_GE(max - open, 16) << "the slow readers took the descriptors the server keeps for itself";
  EXPECT_GT(Metric(metrics.body, "linefront_rooms_evicted_total"), 0) << "nobody gave way at the cap";
  EXPECT_EQ(server.Log().find("Too many open files"), std::string::npos) << server.Log().substr(0, 2000);

  // Newcomers keep coming: each makes way for itself, so the honest still get in.
  std::vector<int> more;
  for (int i = 400; i < 500; ++i)
    if (const int fd = AskForTheLargeFile(port, SpreadAddress(i)); fd >= 0) more.push_back(fd);
  HonestPairMeetsAndFinishes(port, "after-more-slow-readers");
  EXPECT_TRUE(server.Alive());
  for (int fd : readers) close(fd);
  for (int fd : more) close(fd);
}

// One address's slow readers count their files against its share: with a
// share of 8, four reads of the large file are four sockets and four files,
// and the address's ninth descriptor is refused, while another address's is not.
TEST(HostileWebDescriptors, AnAddressesFilesCountInItsShare) {
  Rooms server;
  std::string why;
  ASSERT_TRUE(server.Start({"--web", Site().string(), "--max-per-address", "8"}, why)) << why;
  const uint16_t port = server.Port();
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(AskForTheLargeFile(port, "127.4.0.1"));
    ASSERT_GE(held.back(), 0);
  }
  ASSERT_EQ(AwaitMetric(port, "linefront_rooms_files", 4), 4) << "the four are not counted with their files";
  // A fifth socket of the address is past its share (4 sockets + 4 files).
  const Reply refused = Get(port, "/assets/known.data", "", "127.4.0.1");
  EXPECT_EQ(refused.status, 0) << "the address's ninth descriptor was served";
  const Reply other = Get(port, "/assets/known.data", "", "127.4.0.2");
  EXPECT_EQ(other.status, 200) << "another address was held back";
  EXPECT_EQ(other.body.size(), 1000u);
  for (int fd : held) close(fd);
}

// A reader that stops taking a file is cut at the idle time, and its file
// closed; one that reads on beside it gets the whole file.
TEST(HostileWebDescriptors, AReaderThatStopsIsCutAndOneThatReadsGetsItAll) {
  Rooms server;
  std::string why;
  ASSERT_TRUE(server.Start({"--web", Site().string(), "--idle-timeout-ms", "2000"}, why)) << why;
  const uint16_t port = server.Port();
  const int stalled = AskForTheLargeFile(port, "127.5.0.1");
  ASSERT_GE(stalled, 0);
  const int reader = AskForTheLargeFile(port, "127.5.0.2", 0);
  ASSERT_GE(reader, 0);
  // The steady reader takes its 8 MiB.
  const Reply whole = Parse(ReadUntilClosed(reader, 60s));
  close(reader);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), size_t{8} << 20) << "the steady reader was cut";
  // The stalled one holds no file any more.
  EXPECT_EQ(AwaitMetric(port, "linefront_rooms_files", 0), 0) << "the stalled reader still holds its file";
  // Its socket is closed: what it reads ends well before the file's end.
  EXPECT_LT(ReadUntilClosed(stalled, 10s).size(), size_t{8} << 20);
  close(stalled);
}

// --- bytes behind the upgrade ---------------------------------------------------------

// Plain TCP: a hello in the very write of the upgrade request is answered, and
// a frame whose first three bytes came with the request is read whole once
// the rest follows.
TEST(HostileWebUpgrade, BytesSentWithTheUpgradeRequestAreTheFirstFrames) {
  Rooms server;
  std::string why;
  ASSERT_TRUE(server.Start({}, why)) << why;
  const uint16_t port = server.Port();
  {
    SCOPED_TRACE("a hello in the same write");
    const int fd = ConnectRaw(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteAll(fd, UpgradeRequest(port) + HelloFrame()));
    const AfterUpgrade got = ReadUntilWelcome(fd);
    EXPECT_TRUE(got.upgraded);
    EXPECT_TRUE(got.Heard(kLobbyJoined)) << "close code " << got.closeCode;
    close(fd);
  }
  {
    SCOPED_TRACE("three bytes of the hello in the same write");
    const int fd = ConnectRaw(port, nullptr, 0, true);
    ASSERT_GE(fd, 0);
    const std::string hello = HelloFrame();
    ASSERT_TRUE(WriteAll(fd, UpgradeRequest(port) + hello.substr(0, 3)));
    // The upgrade's answer comes first: the rest is sent once it is there.
    std::string got;
    char buf[4096];
    const auto deadline = Clock::now() + 5s;
    while (got.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ASSERT_EQ(got.rfind("HTTP/1.1 101", 0), 0u) << got;
    ASSERT_TRUE(WriteAll(fd, hello.substr(3)));
    AfterUpgrade seen = ReadUntilWelcome(fd, got);
    EXPECT_TRUE(seen.Heard(kLobbyJoined)) << "close code " << seen.closeCode;
    close(fd);
  }
  HonestPairMeetsAndFinishes(port, "after-early-bytes");
}

// A certificate for localhost made for the test, in `dir`.
bool MakeCertificate(const fs::path& dir) {
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout '" +
                          (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

using TlsSocket = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// A TLS connection to 127.0.0.1:port (no certificate check); null when it cannot be made.
std::unique_ptr<TlsSocket> ConnectTls(boost::asio::io_context& ioc, boost::asio::ssl::context& tls, uint16_t port) {
  auto s = std::make_unique<TlsSocket>(ioc, tls);
  boost::system::error_code ec;
  s->next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (!ec) s->handshake(boost::asio::ssl::stream_base::client, ec);
  return ec ? nullptr : std::move(s);
}

// Reads from a TLS connection until `done` says so, the peer closes or 8 s pass.
template <class Done>
std::string TlsReadUntil(TlsSocket& s, Done done) {
  std::string got;
  const auto deadline = Clock::now() + 8s;
  char buf[4096];
  while (!done(got) && Clock::now() < deadline) {
    // Bytes OpenSSL holds already are read at once; otherwise wait for the socket.
    if (SSL_pending(s.native_handle()) == 0) {
      pollfd p{s.next_layer().native_handle(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
    }
    boost::system::error_code ec;
    const size_t n = s.read_some(boost::asio::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  return got;
}

// TLS: the same, through the library's WebSocket.
TEST(HostileWebUpgrade, OverTlsBytesSentWithTheUpgradeRequestAreTheFirstFrames) {
  const fs::path dir = fs::temp_directory_path() / ("lf-hostile-web-tls-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(MakeCertificate(dir)) << "openssl could not make a certificate";
  Rooms server;
  std::string why;
  ASSERT_TRUE(server.Start({"--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "key.pem").string(),
                            "--web", Site().string()},
                           why))
      << why;
  const uint16_t port = server.Port();
  namespace net = boost::asio;
  auto exchange = [&](const std::string& first, const std::string& second) {
    net::io_context ioc;
    net::ssl::context tls(net::ssl::context::tls_client);
    tls.set_verify_mode(net::ssl::verify_none);
    auto s = ConnectTls(ioc, tls, port);
    if (!s) return AfterUpgrade{};
    boost::system::error_code ec;
    net::write(*s, net::buffer(first), ec);
    auto welcomed = [](const std::string& got) {
      const AfterUpgrade seen = ReadFrames(got);
      return seen.Heard(kLobbyJoined) || seen.closeCode != 0;
    };
    std::string got;
    if (!second.empty()) {
      // The upgrade's answer comes first: the rest is sent once it is there.
      got = TlsReadUntil(*s, [](const std::string& g) { return g.find("\r\n\r\n") != std::string::npos; });
      if (!ReadFrames(got).upgraded) return AfterUpgrade{};
      net::write(*s, net::buffer(second), ec);
    }
    got += TlsReadUntil(*s, [&](const std::string& more) { return welcomed(got + more); });
    return ReadFrames(got);
  };
  {
    SCOPED_TRACE("a hello in the same write");
    const AfterUpgrade got = exchange(UpgradeRequest(port) + HelloFrame(), "");
    EXPECT_TRUE(got.upgraded);
    EXPECT_TRUE(got.Heard(kLobbyJoined)) << "close code " << got.closeCode;
  }
  {
    SCOPED_TRACE("three bytes of the hello in the same write");
    const std::string hello = HelloFrame();
    const AfterUpgrade got = exchange(UpgradeRequest(port) + hello.substr(0, 3), hello.substr(3));
    EXPECT_TRUE(got.upgraded);
    EXPECT_TRUE(got.Heard(kLobbyJoined)) << "close code " << got.closeCode;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// --- headers and ranges ---------------------------------------------------------------

std::string Sha256Base64(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  std::string out(64, '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d, static_cast<int>(n))));
  return out;
}

TEST(HostileWebFiles, EveryFileComesWithItsPolicyAndRangesAreAnsweredAlone) {
  Rooms server;
  std::string why;
  ASSERT_TRUE(server.Start({"--web", Site().string()}, why)) << why;
  const uint16_t port = server.Port();
  const std::string host = "127.0.0.1:" + std::to_string(port);

  const Reply page = Get(port, "/");
  ASSERT_EQ(page.status, 200);
  const std::string csp = page.Field("Content-Security-Policy");
  // What the page runs and shows, and nothing inline but its own blocks.
  for (const std::string& part :
       {std::string("default-src 'none'"), std::string("frame-ancestors 'none'"),
        "script-src 'self' 'wasm-unsafe-eval' 'sha256-" + Sha256Base64("var Module={};") + "'",
        "style-src 'self' 'sha256-" + Sha256Base64("body{margin:0}") + "'",
        "connect-src 'self' ws://" + host + " wss://" + host, std::string("img-src 'self' data: blob:"),
        std::string("media-src 'self' blob:")})
    EXPECT_NE(csp.find(part), std::string::npos) << "missing " << part << " in " << csp;
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
  EXPECT_EQ(page.Field("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.Field("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page.Field("Strict-Transport-Security"), "") << "HSTS on plain HTTP";
  // The program itself, and an error, are framed by nobody either.
  for (const char* path : {"/linefront.js", "/missing.js"}) {
    const Reply r = Get(port, path);
    EXPECT_NE(r.Field("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos) << path;
    EXPECT_EQ(r.Field("Referrer-Policy"), "no-referrer") << path;
  }

  std::string known;
  for (int i = 0; i < 1000; ++i) known += static_cast<char>('A' + i % 26);
  struct Case {
    const char* range;
    int status;
    const char* contentRange;
    size_t from, size;
  };
  const Case cases[] = {
      {"", 200, "", 0, 1000},
      {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
      {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=0-1,5-6", 200, "", 0, 1000},   // several: the whole file
      {"bytes=9-3", 200, "", 0, 1000},       // malformed: ignored
      {"lines=1-2", 200, "", 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const Reply r = Get(port, "/assets/known.data", *c.range ? std::string("Range: ") + c.range + "\r\n" : "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Field("Content-Range"), c.contentRange);
    if (c.status != 416) {
      EXPECT_EQ(r.body, known.substr(c.from, c.size));
      EXPECT_EQ(r.Field("Content-Length"), std::to_string(c.size));
      EXPECT_EQ(r.Field("Accept-Ranges"), "bytes");
    }
  }
  // A range of a file that has changed since (If-Range no longer its tag) is the whole file.
  const std::string etag = Get(port, "/assets/known.data").Field("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(Get(port, "/assets/known.data", "Range: bytes=0-9\r\nIf-Range: " + etag + "\r\n").status, 206);
  const Reply stale = Get(port, "/assets/known.data", "Range: bytes=0-9\r\nIf-Range: \"0-0\"\r\n");
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(stale.body.size(), 1000u);
  // A range of the large file is that range, not the whole of it.
  const Reply tail = Get(port, "/assets/big.data", "Range: bytes=-100\r\n");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, std::string(100, 'x'));
}

TEST(HostileWebFiles, OverTlsFilesAskForTlsFromNowOn) {
  const fs::path dir = fs::temp_directory_path() / ("lf-hostile-web-hsts-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(MakeCertificate(dir)) << "openssl could not make a certificate";
  Rooms server;
  std::string why;
  ASSERT_TRUE(server.Start({"--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "key.pem").string(),
                            "--web", Site().string()},
                           why))
      << why;
  namespace net = boost::asio;
  net::io_context ioc;
  net::ssl::context tls(net::ssl::context::tls_client);
  tls.set_verify_mode(net::ssl::verify_none);
  auto s = ConnectTls(ioc, tls, server.Port());
  ASSERT_TRUE(s);
  boost::system::error_code ec;
  const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
  net::write(*s, net::buffer(request), ec);
  const std::string got = TlsReadUntil(*s, [](const std::string&) { return false; });
  const Reply page = Parse(got);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.Field("Strict-Transport-Security").find("max-age="), std::string::npos) << page.head;
  EXPECT_NE(page.Field("Content-Security-Policy").find("wss://localhost"), std::string::npos);
  std::error_code fec;
  fs::remove_all(dir, fec);
}

// --- /metrics and who may read it -----------------------------------------------------

// This machine's first IPv4 address that is not loopback; empty when it has none.
std::string OwnRemoteAddress() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return {};
  std::string out;
  for (ifaddrs* i = all; i && out.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    out = text;
  }
  freeifaddrs(all);
  return out;
}

// A GET from `from` to `to`:port (both IPv4).
Reply GetFrom(const std::string& from, const std::string& to, uint16_t port, const std::string& path,
              const std::string& fields = "") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in b{};
  b.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &b.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, to.c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return {};
  }
  WriteAll(fd, "GET " + path + " HTTP/1.1\r\nHost: " + to + "\r\n" + fields + "\r\n");
  Reply r = Parse(ReadUntilClosed(fd, 5s));
  close(fd);
  return r;
}

// Served to anyone, /metrics would tell strangers how many rooms stand
// (hidden ones too) and which OpenSSL runs: remote askers are refused, through
// the front door or straight, unless --metrics-public, and then they get it
// without those; this machine (the door's own requests too) gets all of it.
TEST(HostileWebMetrics, RemoteAskersGetNoMetricsUnlessTheyArePublicAndThenNoHiddenCount) {
  const std::string remote = OwnRemoteAddress();
  for (const bool isPublic : {false, true}) {
    SCOPED_TRACE(isPublic ? "--metrics-public" : "loopback only");
    Rooms server;
    std::string why;
    std::vector<std::string> flags = {"--listen", "0.0.0.0:0", "--allow-remote", "--trusted-proxy", "127.0.0.2"};
    if (isPublic) flags.push_back("--metrics-public");
    ASSERT_TRUE(server.Start(flags, why)) << why;
    const uint16_t port = server.Port();
    // A hidden room stands.
    auto owner = Hello(port);
    ASSERT_TRUE(owner);
    owner->JoinOrCreate("hidden-one", lf::test::TwoPlayerRoom(false, 60000));
    ASSERT_TRUE(owner->Expect(op::kRoomJoined, 5s));

    const Reply local = Get(port, "/metrics");
    ASSERT_EQ(local.status, 200);
    EXPECT_EQ(Metric(local.body, "linefront_rooms_rooms"), 1);
    EXPECT_NE(local.body.find("openssl=\""), std::string::npos);
    // This machine through the door, and the door's own request (it names nobody).
    for (const char* fields : {"X-Forwarded-For: 127.0.0.1\r\n", ""}) {
      SCOPED_TRACE(fields);
      EXPECT_EQ(GetFrom("127.0.0.2", "127.0.0.1", port, "/metrics", fields).status, 200);
    }

    std::vector<std::pair<std::string, Reply>> strangers;
    strangers.emplace_back("through the door",
                           GetFrom("127.0.0.2", "127.0.0.1", port, "/metrics", "X-Forwarded-For: 203.0.113.9\r\n"));
    strangers.emplace_back("through the door, named badly",
                           GetFrom("127.0.0.2", "127.0.0.1", port, "/metrics", "X-Forwarded-For: 127.0.0.1, nobody\r\n"));
    if (!remote.empty()) {
      strangers.emplace_back("from " + remote, GetFrom(remote, remote, port, "/metrics"));
    } else {
      std::printf("  no address but loopback here: the straight remote asker is left out\n");
    }
    for (const auto& [who, r] : strangers) {
      SCOPED_TRACE(who);
      if (!isPublic) {
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body.find("linefront_rooms"), std::string::npos);
        continue;
      }
      EXPECT_EQ(r.status, 200);
      EXPECT_NE(r.body.find("linefront_rooms_connections"), std::string::npos);
      EXPECT_EQ(r.body.find("linefront_rooms_rooms "), std::string::npos) << "the room count, hidden rooms in it";
      EXPECT_EQ(r.body.find("openssl"), std::string::npos);
    }
    // Everyone may still ask whether it runs.
    EXPECT_EQ(GetFrom("127.0.0.2", "127.0.0.1", port, "/healthz", "X-Forwarded-For: 203.0.113.9\r\n").status, 200);
    if (!isPublic) {
      EXPECT_GE(Metric(Get(port, "/metrics").body, "linefront_rooms_metrics_refused_total"), 2);
    }
    HonestPairMeetsAndFinishes(port, "beside-metrics");
  }
}

}  // namespace
