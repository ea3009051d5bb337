/*
 * Turns the command line, environment variables and an optional settings file into a
 * RoomsCommandLine. Options are bound to fields that already hold their defaults, so what is not
 * given keeps its value. The validators run during the parse and return an empty string to accept
 * a value or a message to refuse it. The referee switch and the resume grace are read in another
 * form than ServerOptions keeps, and are converted only after a successful parse.
 */
#include "server/CommandLine.h"

#include <cstdlib>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "common/Version.h"
#include "server/TrustedProxies.h"

namespace lf::rooms {

namespace {

// A file the server writes later (the port file): its folder must already be there.
const CLI::Validator kWritableLater(
    [](std::string& path) {
      // A bare file name has an empty parent, meaning the current folder, and passes without a
      // lookup.
      const std::filesystem::path dir = std::filesystem::path(path).parent_path();
      std::error_code ec;
      if (path.empty()) return std::string("an empty path");
      // The error_code form does not throw: a folder that cannot be examined is reported like a
      // missing one. Only the folder's presence is checked, not the right to write in it.
      if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) return "no folder " + dir.string();
      return std::string();
    },
    "PATH");

// The upgrade's path: absolute, printable, no spaces.
const CLI::Validator kUrlPath(
    [](std::string& p) {
      if (p.empty() || p[0] != '/') return std::string("a path starts with / (got \"") + p + "\")";
      for (unsigned char c : p)
        if (c <= 0x20 || c >= 0x7f) return std::string("a path holds no spaces or control characters");
      return std::string();
    },
    "PATH");

// A browser Origin as it arrives in the header: scheme://host[:port], or "null".
const CLI::Validator kOrigin(
    [](std::string& o) {
      // Browsers send the word null for an origin they will not name, such as a sandboxed page.
      if (o == "null") return std::string();
      const size_t scheme = o.find("://");
      bool ok = scheme != std::string::npos && scheme > 0 && scheme + 3 < o.size() &&
                o.find('/', scheme + 3) == std::string::npos;
      for (unsigned char c : o)
        if (c <= 0x20 || c >= 0x7f) ok = false;
      return ok ? std::string() : "expected scheme://host[:port] (got \"" + o + "\")";
    },
    "ORIGIN");

// redis://HOST[:PORT][/DB], no password in it.
const CLI::Validator kRedisUrl(
    [](std::string& u) {
      // rfind with position 0 tests only the start. The prefix is 8 characters long, so a size of
      // 8 means no host. Port and database number are not looked at here.
      if (u.rfind("redis://", 0) != 0 || u.size() <= 8) return "expected redis://HOST[:PORT][/DB] (got \"" + u + "\")";
      if (u.find('@') != std::string::npos) return std::string("no password in the address: it would show in process lists");
      for (unsigned char c : u)
        if (c <= 0x20 || c >= 0x7f) return std::string("an address holds no spaces or control characters");
      return std::string();
    },
    "URL");

// ws://HOST[:PORT][/PATH] or wss://...
const CLI::Validator kWsUrl(
    [](std::string& u) {
      const size_t scheme = u.rfind("ws://", 0) == 0 ? 5 : u.rfind("wss://", 0) == 0 ? 6 : 0;
      if (scheme == 0 || u.size() <= scheme || u[scheme] == '/')
        return "expected ws://HOST[:PORT][/PATH] or wss://... (got \"" + u + "\")";
      for (unsigned char c : u)
        if (c <= 0x20 || c >= 0x7f) return std::string("an address holds no spaces or control characters");
      return std::string();
    },
    "URL");

const CLI::Validator kProxyNet(
    [](std::string& spec) {
      // A throwaway list: only the parser's verdict is used, so the option accepts what
      // TrustedProxies accepts and otherwise repeats its reason.
      TrustedProxies t;
      std::string why;
      return t.Parse({spec}, why) ? std::string() : why;
    },
    "ADDRESS[/BITS]");

}  // namespace

// Returns nullopt when the program may go on, otherwise the exit code it should end with; out may
// then be only partly filled.
std::optional<int> ParseRoomsCommandLine(int argc, const char* const* argv, RoomsCommandLine& out) {
  ServerOptions& o = out.server;
  CLI::App cli{"linefront-rooms: lobby, rooms and relay for Linefront over WebSocket"};
  cli.set_version_flag("--version", std::string("linefront-rooms ") + kVersion, "Print the version and exit");
  // LINEFRONT_ROOMS_CONFIG names the file when --config does not; a file named either way must be there.
  const char* envConfig = std::getenv("LINEFRONT_ROOMS_CONFIG");
  // A variable that is set but empty counts as unset, and no default file is looked for.
  const bool fromEnv = envConfig && *envConfig;
  cli.set_config("--config", fromEnv ? envConfig : "",
                 "Read options from this file (TOML or INI, `name = value` by long name; or LINEFRONT_ROOMS_CONFIG)",
                 fromEnv);
  cli.allow_config_extras(CLI::config_extras_mode::error);  // a misspelt setting is refused, never ignored

  // envname is read only when the option is not on the command line. capture_default_str copies
  // the field's value into the help at this call, so defaults must be in place before it.
  cli.add_option("--listen", o.listen, "ADDRESS:PORT to listen on (loopback unless --allow-remote)")
      ->envname("LINEFRONT_ROOMS_LISTEN")->capture_default_str();
  cli.add_flag("--allow-remote", o.allowRemote, "Allow a non-loopback --listen or --metrics-listen address")
      ->envname("LINEFRONT_ROOMS_ALLOW_REMOTE");
  auto* cert = cli.add_option("--tls-cert", o.tlsCert, "PEM certificate chain: serve wss://")
                   ->check(CLI::ExistingFile)->envname("LINEFRONT_ROOMS_TLS_CERT");
  auto* key = cli.add_option("--tls-key", o.tlsKey, "PEM private key for --tls-cert")
                  ->check(CLI::ExistingFile)->envname("LINEFRONT_ROOMS_TLS_KEY");
  // Needed both ways: a certificate without its key, or a key alone, ends the parse with an error.
  cert->needs(key);
  key->needs(cert);
  cli.add_option("--threads", o.threads, "I/O threads")->check(CLI::Range(1, 64))
      ->envname("LINEFRONT_ROOMS_THREADS")->capture_default_str();
  // Range includes both ends and takes its type from them; 0.0 and 1e6 allow fractions such as
  // 0.5, one message every two seconds.
  cli.add_option("--rate", o.ratePerSecond, "Messages a second per connection (0: no limit)")
      ->check(CLI::Range(0.0, 1e6))->capture_default_str();
  cli.add_option("--burst", o.rateBurst, "Messages a connection may send at once above the rate")
      ->check(CLI::Range(1.0, 1e6))->capture_default_str();
  // Both ends must have one type, hence size_t{1} for the shift: 1 KiB to 1 GiB.
  cli.add_option("--queue-bytes", o.maxQueueBytes, "Outgoing bytes a slow reader may owe before it is dropped")
      ->check(CLI::Range(size_t{1024}, size_t{1} << 30))->capture_default_str();
  cli.add_option("--idle-timeout-ms", o.idleTimeoutMs, "A silent connection is pinged at half this and closed at this")
      ->check(CLI::Range(200, 60000))->capture_default_str();
  cli.add_option("--max-connections", o.maxConnections, "Sockets at once, every phase (kept below the descriptor limit)")
      ->check(CLI::Range(1, 10000000))->envname("LINEFRONT_ROOMS_MAX_CONNECTIONS")->capture_default_str();
  // Admission lets evictions in progress run over the cap by half of this, so the least value, 16,
  // allows 8.
  cli.add_option("--descriptor-reserve", o.descriptorReserve, "Descriptors kept free below the limit")
      ->check(CLI::Range(16, 100000))->capture_default_str();
  // Sockets, files being sent and held seats use up the share together: a limit of 4 is met by two
  // sockets, one file and one held seat.
  cli.add_option("--max-per-address", o.maxPerAddress, "Sockets one address (IPv6: its /64) may hold (0: no limit)")
      ->check(CLI::Range(0, 10000000))->capture_default_str();
  // The last entry is the one the front door itself adds; earlier ones come with the request and
  // can hold anything.
  cli.add_option("--trusted-proxy", o.trustedProxies,
                 "ADDRESS or ADDRESS/BITS of our own front door (repeatable): an upgrade from it counts under the "
                 "player's address, the last X-Forwarded-For entry")
      ->check(kProxyNet);
  cli.add_option("--hello-timeout-ms", o.helloTimeoutMs, "An upgraded connection says hello within this")
      ->check(CLI::Range(100, 600000))->capture_default_str();
  cli.add_option("--join-timeout-ms", o.joinTimeoutMs, "A connection in the lobby enters a room within this (0: no limit)")
      ->check(CLI::Range(0, 86400000))->capture_default_str();
  cli.add_option("--bytes-rate", o.bytesPerSecond, "Bytes a second per connection, as they arrive (0: no limit)")
      ->check(CLI::Range(0.0, 1e10))->capture_default_str();
  cli.add_option("--bytes-burst", o.bytesBurst, "Bytes a connection may send at once above the byte rate")
      ->check(CLI::Range(1.0, 1e10))->capture_default_str();
  cli.add_option("--max-rooms", o.maxRooms, "Rooms at once, kept empty ones included (0: no limit)")
      ->check(CLI::Range(0, 100000000))->capture_default_str();
  cli.add_option("--rooms-per-connection", o.roomsPerConnection, "Standing rooms one connection may have created (0: no limit)")
      ->check(CLI::Range(0, 1000000))->capture_default_str();
  cli.add_option("--rooms-per-address", o.roomsPerAddress, "Standing rooms one address may have created (0: no limit)")
      ->check(CLI::Range(0, 100000000))->capture_default_str();
  cli.add_option("--room-ttl-max", o.roomTtlMaxMs, "The longest (ms) an empty room is kept, whatever a client asks")
      ->check(CLI::Range(0, 300000))->capture_default_str();
  // A rate of 0 is allowed: a burst of 20 is then 20 tries that do not come back.
  cli.add_option("--guess-rate", o.guessPerSecond,
                 "Joins by name of hidden or missing rooms (the right password too) a second one address may make")
      ->check(CLI::Range(0.0, 1e6))->capture_default_str();
  // Values between 0 and 1 work as 1, because Refill raises the burst to a whole token.
  cli.add_option("--guess-burst", o.guessBurst,
                 "Joins by name of hidden or missing rooms one address may make at once (0: no limit)")
      ->check(CLI::Range(0.0, 1e6))->capture_default_str();
  cli.add_option("--resume-rate", o.resumePerSecond, "Seats one address may take back by resuming, a second")
      ->check(CLI::Range(0.0, 1e6))->capture_default_str();
  cli.add_option("--resume-burst", o.resumeBurst, "Seats one address may take back at once (0: no limit)")
      ->check(CLI::Range(0.0, 1e6))->capture_default_str();
  // At 0 the bound comes from Admission: Holds adds held seats to sockets, so they use up
  // --max-per-address.
  cli.add_option("--held-per-address", o.heldPerAddress,
                 "Seats held at once for one address's dropped connections (0: only its socket share caps them)")
      ->check(CLI::Range(0, 1000000))->capture_default_str();
  cli.add_option("--free-fails", o.freeFailsPerConnection, "Failed joins of one connection before its back-off starts")
      ->check(CLI::Range(0, 1000000))->capture_default_str();
  cli.add_option("--lobby-list-ms", o.lobbyListEveryMs, "A lobby hears a changed room list at most this often")
      ->check(CLI::Range(0, 60000))->capture_default_str();
  cli.add_option("--ws-path", o.wsPath, "The path the WebSocket upgrade is accepted on")
      ->check(kUrlPath)->capture_default_str();
  cli.add_option("--allow-origin", o.allowOrigins, "A browser Origin allowed to connect (repeatable; none: any)")
      ->check(kOrigin);
  // Whole seconds only: a default of 1500 ms would show as 1 and be written back as 1000 after the
  // parse, even with the option absent.
  out.resumeGraceS = o.resumeGraceMs / 1000;
  cli.add_option("--resume-grace", out.resumeGraceS,
                 "SECONDS a dropped member's seat is held for its resume (0: not held, the room hears it left)")
      ->check(CLI::Range(0, 600))->envname("LINEFRONT_ROOMS_RESUME_GRACE")->capture_default_str();
  cli.add_option("--resume-buffer-bytes", o.resumeBufferBytes,
                 "Unacknowledged bytes kept per seat for its resume; past that the seat is lost")
      ->check(CLI::Range(size_t{1024}, size_t{16} << 20))->capture_default_str();
  // Kept as text until the parse has passed. IsMember compares letter for letter, so ON is
  // refused.
  cli.add_option("--referee", out.referee, "Judge the game's calls with its rules in rooms of its version: on or off")
      ->check(CLI::IsMember({"on", "off"}))->envname("LINEFRONT_ROOMS_REFEREE")->capture_default_str();
  cli.add_option("--turn-timeout-ms", o.turnTimeoutMs,
                 "The referee's clock: a mover places or ends its turn within this plus --turn-slack-ms, or is "
                 "removed from the room (the game's turn; 0: no clock)")
      ->check(CLI::Range(0, 3600000))->capture_default_str();
  // A turn of 60000 and a slack of 5000 give a mover 65000 ms. --resume-grace counts in seconds,
  // so a grace of 5 is as long as a slack of 5000; the parse does not compare the two.
  cli.add_option("--turn-slack-ms", o.turnSlackMs,
                 "What the referee's clock allows above the turn for the network and the turn banner (a held seat's "
                 "window runs within it)")
      ->check(CLI::Range(0, 600000))->capture_default_str();
  cli.add_option("--web", o.webDir, "Serve the web copy of the game from this folder on the same port")
      ->check(CLI::ExistingDirectory)->envname("LINEFRONT_ROOMS_WEB");
  cli.add_option("--metrics-listen", o.metricsListen, "ADDRESS:PORT serving /metrics alone (then not on the game port)")
      ->envname("LINEFRONT_ROOMS_METRICS_LISTEN");
  cli.add_flag("--metrics-public", o.metricsPublic,
               "With --allow-remote and no --metrics-listen: answer /metrics to any address (without the room count "
               "and library versions); otherwise remote askers get 404")
      ->envname("LINEFRONT_ROOMS_METRICS_PUBLIC");
  // The file need not exist yet; ExistingFile would refuse it on a first start.
  cli.add_option("--metrics-port-file", out.metricsPortFile, "Write the /metrics port to this file (with --metrics-listen ...:0)")
      ->check(kWritableLater);
  cli.add_option("--port-file", out.portFile, "Write the bound port to this file (with --listen ...:0)")
      ->check(kWritableLater);
  auto* redis = cli.add_option("--redis", out.redis,
                               "redis://HOST[:PORT][/DB]: share the room directory with the other nodes there")
                    ->check(kRedisUrl)->envname("LINEFRONT_ROOMS_REDIS");
  auto* pub = cli.add_option("--public-url", out.publicUrl,
                             "ws://HOST:PORT[/PATH] (or wss://) where clients reach this node; needed with --redis")
                  ->check(kWsUrl)->envname("LINEFRONT_ROOMS_PUBLIC_URL");
  auto* keyFile = cli.add_option("--cluster-key-file", out.clusterKeyFile,
                                 "A secret (16 bytes or more) shared by the nodes that keys hidden room names in Redis; needed with --redis")
                      ->check(CLI::ExistingFile)->envname("LINEFRONT_ROOMS_CLUSTER_KEY_FILE");
  auto* passFile = cli.add_option("--redis-password-file", out.redisPasswordFile,
                                  "A file holding the password Redis asks for (AUTH)")
                       ->check(CLI::ExistingFile)->envname("LINEFRONT_ROOMS_REDIS_PASSWORD_FILE");
  // --redis, --public-url and --cluster-key-file come together or not at all: either of the last
  // two requires --redis, which requires both. The password file stays optional, but is refused
  // without --redis.
  redis->needs(pub);
  redis->needs(keyFile);
  pub->needs(redis);
  keyFile->needs(redis);
  passFile->needs(redis);
  cli.add_option("--log-level", out.logLevel, "How much to log")
      ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "critical", "off"}))
      ->envname("LINEFRONT_ROOMS_LOG_LEVEL")->capture_default_str();
  cli.add_option("--log-format", out.logFormat, "text, or json: one JSON object a line for log collectors")
      ->check(CLI::IsMember({"text", "json"}))->envname("LINEFRONT_ROOMS_LOG_FORMAT")->capture_default_str();
  cli.add_option("--log-queue", o.logQueue, "Log lines waiting for the writer; past that the oldest are dropped")
      ->check(CLI::Range(size_t{16}, size_t{1} << 20))->capture_default_str();

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version arrive here too, as exceptions with exit code 0; a refused value gives a
    // nonzero one.
    return cli.exit(e);  // prints the help, the version or what was refused
  }
  o.referee = out.referee == "on";
  o.resumeGraceMs = out.resumeGraceS * 1000;
  return std::nullopt;
}

}  // namespace lf::rooms
