// The room server's own WebSocket framing, fed raw bytes behind a real
// upgrade on a loopback socket: masked and unmasked frames, every length
// form, fragments with control frames between them, closes, text, and the
// bytes cut into several writes at fuzzed places. The server must never
// crash, leak or hang on them: once the client has sent all and shut its
// side, the server ends the connection, and it keeps answering the next.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "server/RoomServer.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace {

uint16_t ServerPort() {
  // One server for the whole run (kept until exit on purpose).
  static uint16_t port = [] {
    lf::rooms::ServerOptions o;
    o.listen = "127.0.0.1:0";
    o.threads = 2;
    o.maxPerAddress = 0;  // inputs come one after another
    // A close the client never answers (it has shut its side) is waited for
    // this long; the client's 5 s read time-out is well past it.
    o.handshakeTimeoutMs = 1000;
    o.helloTimeoutMs = 1000;
    o.idleTimeoutMs = 2000;
    o.logger = std::make_shared<spdlog::logger>("rooms", std::make_shared<spdlog::sinks::null_sink_mt>());
    static auto* server = new lf::rooms::RoomServer(o);
    std::string error;
    if (!server->Start(error)) {
      std::fprintf(stderr, "fuzz_server_frames: the server did not start: %s\n", error.c_str());
      std::abort();
    }
    return server->Port();
  }();
  return port;
}

int Connect() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  LF_FUZZ_CHECK(fd >= 0);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A server that stops answering fails the input instead of hanging the run.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Our side closes first, so each connection waits a minute in TIME_WAIT:
  // tens of thousands of inputs come from many loopback addresses, so that
  // no one address runs out of ports.
  static uint32_t next = 0;
  const uint32_t n = next++ % (250 * 250);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | ((n / 250) << 8) | (n % 250 + 1));
  LF_FUZZ_CHECK(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(ServerPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno == EINTR) {
    // Interrupted by libFuzzer's timer: the connection goes on; wait for it.
    pollfd w{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    rc = poll(&w, 1, 5000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
  }
  if (rc != 0) {
    std::fprintf(stderr, "fuzz_server_frames: connect: %s\n", std::strerror(errno));
    LF_FUZZ_CHECK(!"the server takes connections");
  }
  return fd;
}

// libFuzzer's timer interrupts blocking calls: those are simply made again.
ssize_t Recv(int fd, void* buf, size_t n) {
  ssize_t k;
  do k = recv(fd, buf, n, 0);
  while (k < 0 && errno == EINTR);
  return k;
}

void SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;  // the server may have closed already: fine
    p += k;
    n -= static_cast<size_t>(k);
  }
}

// The upgrade, answered 101; the bytes after its head are the server's first frames.
bool Upgrade(int fd) {
  static const char kRequest[] =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  SendAll(fd, reinterpret_cast<const uint8_t*>(kRequest), sizeof kRequest - 1);
  std::string head;
  char c = 0;
  while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
    if (Recv(fd, &c, 1) != 1) break;
    head.push_back(c);
  }
  if (head.rfind("HTTP/1.1 101", 0) == 0) return true;
  std::fprintf(stderr, "fuzz_server_frames: the upgrade was answered \"%s\" (%s)\n", head.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int fd = Connect();
  LF_FUZZ_CHECK(Upgrade(fd));
  // The first byte picks where the rest is cut into writes.
  const unsigned cuts = data[0] % 4;
  const uint8_t* p = data + 1;
  size_t left = size - 1;
  for (unsigned i = 0; i < cuts && left > 1; ++i) {
    const size_t part = 1 + (p[0] * 7u + i * 13u) % left;
    SendAll(fd, p, part);
    p += part;
    left -= part;
  }
  SendAll(fd, p, left);
  shutdown(fd, SHUT_WR);
  // Whatever the bytes were, the server ends the connection.
  char buf[4096];
  for (;;) {
    const ssize_t k = Recv(fd, buf, sizeof buf);
    if (k == 0) break;                                    // its end
    if (k < 0 && (errno == ECONNRESET || errno == EPIPE)) break;
    LF_FUZZ_CHECK(k > 0);                                 // a time-out: the server hangs on it
  }
  close(fd);
  return 0;
}
