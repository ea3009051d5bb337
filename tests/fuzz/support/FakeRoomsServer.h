// A stand-in for linefront-rooms that says whatever a test or fuzz input
// wants: one WebSocket connection on a free loopback port, on its own
// io_context that the caller polls (no threads). It records what the client
// sends and sends back any bytes, well-formed or not.
//
//   FakeRoomsServer s;                       // listening on 127.0.0.1:s.Port()
//   ... client connects; loop { s.Poll(); client.Poll(); } until s.Open()
//   s.Send(bytes);  s.Received();
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace lf {

class FakeRoomsServer {
 public:
  FakeRoomsServer();
  ~FakeRoomsServer();
  FakeRoomsServer(const FakeRoomsServer&) = delete;
  FakeRoomsServer& operator=(const FakeRoomsServer&) = delete;

  uint16_t Port() const;
  bool Open() const;    // a client has finished the WebSocket handshake
  bool Closed() const;  // that connection is over
  void Send(std::string bytes, bool binary = true);
  void Close();         // a normal WebSocket close
  void Drop();          // the TCP connection cut at once
  void Poll();
  const std::vector<std::string>& Received() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace lf
