// RoomServer: the room service (lobby, rooms, relay of remote calls and room
// events) over WebSocket, with /healthz and /metrics on the same port (or
// /metrics on an address of its own).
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

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace spdlog { class logger; }

namespace lf::rooms {

class Cluster;

struct ServerOptions {
  // Where and how it listens.
  std::string listen = "127.0.0.1:7750";  // ADDR:PORT, [v6]:PORT; port 0 picks a free one
  bool allowRemote = false;               // a non-loopback address must be asked for
  std::string tlsCert, tlsKey;            // PEM files; both set: wss:// (plain HTTP still answers health and metrics)
  int threads = 2;
  std::string wsPath = "/";               // the WebSocket upgrade is accepted on this path only
  std::vector<std::string> allowOrigins;  // empty: any; else a browser's Origin must be one of these
  std::string metricsListen;              // ADDR:PORT for /metrics alone; empty: /metrics on the game port
  bool metricsPublic = false;             // /metrics on the game port to remote askers too (else loopback only)
  // What one connection may send.
  double ratePerSecond = 200;             // messages (control frames and empty messages included), sustained
  double rateBurst = 400;
  double bytesPerSecond = 64 * 1024;      // bytes as they arrive (frame headers, control frames, fragments), sustained
  double bytesBurst = 256 * 1024;
  size_t maxQueueBytes = 256 * 1024;      // outgoing bytes a slow reader may owe before it is dropped
  // How long a connection may stay.
  int idleTimeoutMs = 10000;              // silent this long (a ping unanswered): closed
  int handshakeTimeoutMs = 10000;         // TCP to WebSocket upgraded
  int helloTimeoutMs = 5000;              // upgraded to hello
  int joinTimeoutMs = 600000;             // in the lobby (after hello or a leave) without entering a room; 0: no limit
  // Admission.
  int maxConnections = 200000;            // sockets at once, every phase counted; capped below the descriptor limit
  int descriptorReserve = 64;             // descriptors kept free below the limit (logs, metrics, evictions)
  int maxPerAddress = 32;                 // sockets one address (IPv6: its /64) may hold at once; 0: no limit
  // Our own front door (ADDRESS or ADDRESS/BITS each): its upgrades count
  // under the player's address, the last X-Forwarded-For entry.
  std::vector<std::string> trustedProxies;
  // Rooms.
  int maxRooms = 100000;                  // rooms at once, kept empty ones included
  int roomsPerConnection = 4;             // rooms a connection has created that still stand (kept empty ones too)
  int roomsPerAddress = 32;               // the same for one address
  int roomTtlMaxMs = 120000;              // the longest an empty room is kept, whatever the client asks
  // Joins by name (password guessing): every join or create by name that is
  // not of a visible room looks at a hidden or missing name, and costs a guess.
  double guessPerSecond = 1;              // such looks an address may make, sustained
  double guessBurst = 10;                 // ... and at once; 0: no limit
  int freeFailsPerConnection = 3;         // failed joins of one connection before its back-off starts
  double resumePerSecond = 1;             // seats one address may take back, sustained
  double resumeBurst = 10;                // ... and at once; 0: no limit
  int heldPerAddress = 8;                 // seats held at once for one address's dropped connections; 0: no own cap
  int lobbyListEveryMs = 500;             // a lobby hears a changed room list at most this often
  int stopGraceMs = 3000;                 // Stop() waits this long for close handshakes
  int resumeGraceMs = 30000;              // a dropped member's seat is held this long for its resume; 0: not held
  size_t resumeBufferBytes = 64 * 1024;   // what a seat has not acknowledged, kept for its resume; past it the seat is lost
  size_t logQueue = 8192;                 // log lines waiting for the writer; past that the oldest are dropped
  bool referee = true;                    // judge the game's calls in rooms of its version
  // The referee's clock: a mover places or ends its turn within the game's
  // turn time (30 s) plus the slack, or is removed as for illegal calls.
  int turnTimeoutMs = 30000;              // 0: no clock
  int turnSlackMs = 10000;                // the network, the turn banner, a held seat's window
  std::function<std::chrono::steady_clock::time_point()> refereeClock;  // its time (tests); empty: the steady clock

  std::string webDir;                     // non-empty: the web copy of the game served from this folder (its own origin is allowed)
  std::shared_ptr<spdlog::logger> logger; // null: an own logger on stderr
  // The room directory shared with other nodes (--redis); null: this server alone.
  std::shared_ptr<Cluster> cluster;
};

// Splits "host:port" or "[v6]:port". False with a reason when malformed.
bool ParseListen(const std::string& text, std::string& host, uint16_t& port, std::string& why);

struct ServerStats {
  uint64_t connections = 0, rooms = 0;
  uint64_t framesIn = 0, framesOut = 0, bytesIn = 0, bytesOut = 0;
  uint64_t refused = 0, slowDisconnects = 0;
  uint64_t refereeDropped = 0, refereeExpelled = 0;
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
  uint16_t MetricsPort() const;  // 0 without metricsListen
  // Closes every connection with going-away (1001) and joins the threads. Idempotent.
  void Stop();

  ServerStats Stats() const;
  // The server's own logger: its lines are written by a thread of their own.
  std::shared_ptr<spdlog::logger> Logger() const;
  std::string MetricsText() const;  // Prometheus text

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf::rooms
