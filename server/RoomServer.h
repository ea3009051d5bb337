// RoomServer: the room service (lobby, rooms, relay of remote calls and room
// events) over WebSocket, with /healthz and /metrics on the same port.
//
//   lf::rooms::ServerOptions o;  o.listen = "127.0.0.1:0";   // 0: a free port
//   lf::rooms::RoomServer server(o);
//   std::string err;
//   if (!server.Start(err)) { ... }      // binds and starts its threads
//   server.Port();                        // the bound port
//   server.Stop();                        // going-away to everyone, joins threads
//
// Linked by linefront-rooms and embedded by the game, which hosts it on
// loopback when nobody answers at the default address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace spdlog { class logger; }

namespace lf::rooms {

struct ServerOptions {
  std::string listen = "127.0.0.1:7750";  // ADDR:PORT, [v6]:PORT; port 0 picks a free one
  bool allowRemote = false;               // a non-loopback address must be asked for
  std::string tlsCert, tlsKey;            // PEM files; both set: wss:// (plain HTTP still answers health and metrics)
  int threads = 2;
  double ratePerSecond = 200;             // messages per connection, sustained
  double rateBurst = 400;
  size_t maxQueueBytes = 256 * 1024;      // outgoing bytes a slow reader may owe before it is dropped
  int idleTimeoutMs = 10000;              // silent this long (a ping unanswered): closed
  int handshakeTimeoutMs = 10000;
  int maxConnections = 200000;
  int stopGraceMs = 3000;                 // Stop() waits this long for close handshakes
  std::string webDir;                     // non-empty: the web copy of the game served from this folder
  std::shared_ptr<spdlog::logger> logger; // null: an own logger on stderr
};

// Splits "host:port" or "[v6]:port". False with a reason when malformed.
bool ParseListen(const std::string& text, std::string& host, uint16_t& port, std::string& why);

struct ServerStats {
  uint64_t connections = 0, rooms = 0;
  uint64_t framesIn = 0, framesOut = 0, bytesIn = 0, bytesOut = 0;
  uint64_t refused = 0, slowDisconnects = 0;
};

class RoomServer {
 public:
  explicit RoomServer(ServerOptions options);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // Binds and starts the threads; false with the reason (address in use, a
  // remote address without allowRemote, unreadable TLS files, ...).
  bool Start(std::string& error);
  uint16_t Port() const;
  // Closes every connection with going-away (1001) and joins the threads. Idempotent.
  void Stop();

  ServerStats Stats() const;
  std::string MetricsText() const;  // Prometheus text

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf::rooms
