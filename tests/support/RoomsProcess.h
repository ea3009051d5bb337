// RoomsProcess: linefront-rooms as a separate process on a free port, for the
// hostile suites that attack it from outside (raw sockets, descriptor limits,
// a log pipe left full). The binary is <build>/server/linefront-rooms, or
// LINEFRONT_ROOMS_BIN.
//
//   lf::test::RoomsProcess server;
//   std::string why;
//   ASSERT_TRUE(server.Start({"--rate", "200"}, why, {.stderrFd = -2})) << why;
//   ... server.Port() ... server.Log() ... server.Stop() ...
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lf::test {

std::string RoomsBinary();

class RoomsProcess {
 public:
  struct Options {
    // Where the server's log goes: -1 this process's stderr; -2 a file of
    // its own, read back by Log(); any other: that descriptor.
    int stderrFd = -1;
    // A descriptor limit of its own (0: this process's).
    int fdLimit = 0;
  };
  ~RoomsProcess();

  // Started with `extra` after its own flags (127.0.0.1:0 unless `extra` has
  // --listen; log level error unless it has --log-level); false with why.
  bool Start(const std::vector<std::string>& extra, std::string& why, Options o);
  bool Start(const std::vector<std::string>& extra, std::string& why) { return Start(extra, why, Options{}); }

  uint16_t Port() const { return port_; }
  std::string Log() const;
  bool Alive() const;
  // Resident memory in KiB, from /proc/PID/status.
  long RssKb() const;
  // A sanitizer build keeps allocation stacks for good and pads every block
  // (ThreadSanitizer: shadow memory for every byte touched): its memory
  // figures get a wider margin.
  bool Sanitized() const;
  // SIGTERM: every connection gets going-away and the server exits; its
  // status (-2: still running after 10 s, -1: not running).
  int Stop();

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string dir_, logPath_;
};

}  // namespace lf::test
