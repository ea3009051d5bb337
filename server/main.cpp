// linefront-rooms: the room service as a program.
//
//   linefront-rooms                                  # ws://127.0.0.1:7750, loopback only
//   linefront-rooms --listen 0.0.0.0:7750 --allow-remote --tls-cert c.pem --tls-key k.pem
//   linefront-rooms --listen 127.0.0.1:0 --port-file /tmp/port   # a free port, written down
//   linefront-rooms --config /etc/linefront/rooms.conf           # every option from a file
//   linefront-rooms --redis redis://10.0.0.2:6379 --public-url ws://10.0.0.5:7750   # one node of many
//
// SIGTERM or SIGINT closes every connection with going-away (1001) and exits 0.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "common/Version.h"
#include "server/CommandLine.h"
#include "server/JsonLog.h"
#include "server/RoomServer.h"
#include "server/cluster/RedisCluster.h"

int main(int argc, char** argv) {
  lf::rooms::RoomsCommandLine cl;
  if (auto code = lf::rooms::ParseRoomsCommandLine(argc, argv, cl)) return *code;
  lf::rooms::ServerOptions& o = cl.server;

  auto logger = std::make_shared<spdlog::logger>("rooms", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  logger->set_level(spdlog::level::from_str(cl.logLevel));
  if (cl.logFormat == "json") logger->set_formatter(std::make_unique<lf::rooms::JsonLogFormatter>());
  o.logger = logger;
  logger->info("linefront-rooms {}", lf::kVersion);

  std::string error;
  if (!cl.redis.empty()) {
    lf::rooms::RedisClusterOptions ro;
    ro.redisUrl = cl.redis;
    ro.publicUrl = cl.publicUrl;
    ro.keyFile = cl.clusterKeyFile;
    ro.passwordFile = cl.redisPasswordFile;
    o.cluster = lf::rooms::MakeRedisCluster(ro, error);
    if (!o.cluster) {
      logger->error("{}", error);
      return 2;
    }
    logger->info("sharing the room directory through {} as {}", cl.redis, cl.publicUrl);
  }
  lf::rooms::RoomServer server(o);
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
  writePort(cl.metricsPortFile, server.MetricsPort());
  writePort(cl.portFile, server.Port());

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
