// The command line of linefront-rooms, with the same options readable from a
// configuration file (--config PATH, TOML or INI: `name = value` by long name)
// and the common ones from LINEFRONT_ROOMS_* environment variables. The
// command line wins over the file, the file over the environment. Every value
// is checked here: a bad one prints what is wrong and gives a non-zero exit.
//
//   lf::rooms::RoomsCommandLine cl;
//   if (auto code = lf::rooms::ParseRoomsCommandLine(argc, argv, cl)) return *code;
#pragma once

#include <optional>
#include <string>

#include "server/RoomServer.h"

namespace lf::rooms {

struct RoomsCommandLine {
  ServerOptions server;
  std::string portFile, metricsPortFile;
  std::string logLevel = "info";   // trace, debug, info, warn, error, critical, off
  std::string logFormat = "text";  // text, json
  std::string referee = "on";      // on, off
  int resumeGraceS = 30;           // seconds a dropped member's seat is held
  // Several nodes sharing one directory: all three empty for a server alone.
  std::string redis;               // redis://HOST[:PORT][/DB]
  std::string publicUrl;           // ws://... or wss://...: where clients reach this node
  std::string clusterKeyFile;      // the secret that keys hidden room names in Redis
  std::string redisPasswordFile;   // Redis's password (never on the command line)
};

// nullopt: run the server with `out`. Otherwise exit with the value: 0 after --help or
// --version, non-zero (the message already on stderr) for anything refused.
std::optional<int> ParseRoomsCommandLine(int argc, const char* const* argv, RoomsCommandLine& out);

}  // namespace lf::rooms
