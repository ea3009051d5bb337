// linefront-rooms: the room service as a program.
//
//   linefront-rooms                                  # ws://127.0.0.1:7750, loopback only
//   linefront-rooms --listen 0.0.0.0:7750 --allow-remote --tls-cert c.pem --tls-key k.pem
//   linefront-rooms --listen 127.0.0.1:0 --port-file /tmp/port   # a free port, written down
//
// SIGTERM or SIGINT closes every connection with going-away (1001) and exits 0.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "server/RoomServer.h"

int main(int argc, char** argv) {
  lf::rooms::ServerOptions o;
  std::string portFile, metricsPortFile, level = "info";
  int idleMs = o.idleTimeoutMs;
  int resumeGraceS = o.resumeGraceMs / 1000;
  CLI::App cli{"linefront-rooms: lobby, rooms and relay for Linefront over WebSocket"};
  cli.add_option("--listen", o.listen, "ADDRESS:PORT to listen on (loopback unless --allow-remote)");
  cli.add_flag("--allow-remote", o.allowRemote, "Allow a non-loopback --listen address");
  cli.add_option("--tls-cert", o.tlsCert, "PEM certificate chain: serve wss://");
  cli.add_option("--tls-key", o.tlsKey, "PEM private key for --tls-cert");
  cli.add_option("--threads", o.threads, "I/O threads")->check(CLI::Range(1, 64));
  cli.add_option("--rate", o.ratePerSecond, "Messages a second per connection (0: no limit)");
  cli.add_option("--burst", o.rateBurst, "Messages a connection may send at once above the rate");
  cli.add_option("--queue-bytes", o.maxQueueBytes, "Outgoing bytes a slow reader may owe before it is dropped");
  cli.add_option("--idle-timeout-ms", idleMs, "A silent connection is pinged at half this and closed at this")
      ->check(CLI::Range(200, 60000));
  cli.add_option("--max-connections", o.maxConnections, "Sockets at once, every phase (kept below the descriptor limit)");
  cli.add_option("--descriptor-reserve", o.descriptorReserve, "Descriptors kept free below the limit")
      ->check(CLI::Range(16, 100000));
  cli.add_option("--max-per-address", o.maxPerAddress, "Sockets one address (IPv6: its /64) may hold (0: no limit)");
  cli.add_option("--hello-timeout-ms", o.helloTimeoutMs, "An upgraded connection says hello within this")
      ->check(CLI::Range(100, 600000));
  cli.add_option("--join-timeout-ms", o.joinTimeoutMs, "A connection in the lobby enters a room within this (0: no limit)")
      ->check(CLI::Range(0, 86400000));
  cli.add_option("--bytes-rate", o.bytesPerSecond, "Bytes a second per connection, as they arrive (0: no limit)");
  cli.add_option("--bytes-burst", o.bytesBurst, "Bytes a connection may send at once above the byte rate");
  cli.add_option("--max-rooms", o.maxRooms, "Rooms at once, kept empty ones included (0: no limit)");
  cli.add_option("--rooms-per-connection", o.roomsPerConnection, "Standing rooms one connection may have created (0: no limit)");
  cli.add_option("--rooms-per-address", o.roomsPerAddress, "Standing rooms one address may have created (0: no limit)");
  cli.add_option("--room-ttl-max", o.roomTtlMaxMs, "The longest (ms) an empty room is kept, whatever a client asks")
      ->check(CLI::Range(0, 300000));
  cli.add_option("--guess-rate", o.guessPerSecond, "Failed joins by name a second one address may make");
  cli.add_option("--guess-burst", o.guessBurst, "Failed joins by name one address may make at once (0: no limit)");
  cli.add_option("--free-fails", o.freeFailsPerConnection, "Failed joins of one connection before its back-off starts");
  cli.add_option("--lobby-list-ms", o.lobbyListEveryMs, "A lobby hears a changed room list at most this often")
      ->check(CLI::Range(0, 60000));
  cli.add_option("--resume-grace", resumeGraceS,
                 "SECONDS a dropped member's seat is held for its resume (0: not held, the room hears it left)")
      ->check(CLI::Range(0, 600));
  cli.add_option("--resume-buffer-bytes", o.resumeBufferBytes,
                 "Unacknowledged bytes kept per seat for its resume; past that the seat is lost")
      ->check(CLI::Range(1024, 16 << 20));
  cli.add_option("--ws-path", o.wsPath, "The path the WebSocket upgrade is accepted on");
  cli.add_option("--allow-origin", o.allowOrigins, "A browser Origin allowed to connect (repeatable; none: any)");
  cli.add_option("--metrics-listen", o.metricsListen, "ADDRESS:PORT serving /metrics alone (then not on the game port)");
  cli.add_option("--metrics-port-file", metricsPortFile, "Write the /metrics port to this file (with --metrics-listen ...:0)");
  cli.add_option("--port-file", portFile, "Write the bound port to this file (with --listen ...:0)");
  cli.add_option("--log-level", level, "trace, debug, info, warn, error");
  cli.add_option("--log-queue", o.logQueue, "Log lines waiting for the writer; past that the oldest are dropped")
      ->check(CLI::Range(16, 1 << 20));
  CLI11_PARSE(cli, argc, argv);
  o.idleTimeoutMs = idleMs;
  o.resumeGraceMs = resumeGraceS * 1000;

  auto logger = std::make_shared<spdlog::logger>("rooms", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  logger->set_level(spdlog::level::from_str(level));
  o.logger = logger;

  lf::rooms::RoomServer server(o);
  std::string error;
  if (!server.Start(error)) {
    logger->error("{}", error);
    return 2;
  }
  // Written whole under another name and renamed, so a reader never sees half a number.
  auto writePort = [&](const std::string& file, uint16_t port) {
    if (file.empty()) return;
    const std::string tmp = file + ".tmp";
    {
      std::ofstream f(tmp);
      f << port << "\n";
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) logger->error("cannot write {}", file);
  };
  writePort(metricsPortFile, server.MetricsPort());
  writePort(portFile, server.Port());

  boost::asio::io_context signals;
  boost::asio::signal_set set(signals, SIGTERM, SIGINT);
  // Through the server's logger: a log nobody reads must not hold up the stop.
  auto log = server.Logger();
  set.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    log->info("signal {}: closing every connection", sig);
    server.Stop();
  });
  signals.run();
  return 0;
}
