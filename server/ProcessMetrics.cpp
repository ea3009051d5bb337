/*
 * Builds the Prometheus text for the running build and for the process itself. ProcessMetricsText
 * writes the build line first, then asks ReadProcessFigures for a plain struct filled from /proc
 * and getrlimit, and formats that. When the read fails, the struct comes back with ok still false
 * and the text ends after the build line. Nothing is cached or shared between calls, so every call
 * reads the figures afresh.
 */
#include "server/ProcessMetrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "common/Version.h"

namespace lf::rooms {

namespace {

// Boot time from /proc/stat ("btime <seconds>"), for the process start time.
double BootTime() {
  std::ifstream in("/proc/stat");
  // The prefix includes its space, so the number starts at offset 6: "btime 1700000000" gives
  // 1700000000.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("btime ", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  return 0;
}

// A label value in the exposition format: backslash, quote and newline escaped.
std::string Label(const std::string& v) {
  std::string out;
  // The value a"b comes out as a\"b. A newline becomes a backslash and an n, since a raw one would
  // end the sample line early.
  for (char c : v) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') { out += "\\n"; continue; }
    out += c;
  }
  return out;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures f;
  std::ifstream in("/proc/self/stat");
  std::string stat;
  // The early returns hand back f with ok false; it turns true only at the end, once the stat
  // fields are parsed.
  if (!std::getline(in, stat)) return f;
  // The command name (field 2) may hold spaces: the fields after it follow the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return f;
  std::istringstream rest(stat.substr(close + 2));
  std::string field[64];
  int n = 0;
  while (n < 64 && rest >> field[n]) ++n;
  // rest starts at field 3 (state): utime is 14, stime 15, starttime 22, vsize 23, rss 24.
  if (n < 22) return f;
  // The kernel counts CPU and start times in clock ticks: at 100 ticks a second, utime 250 and
  // stime 50 make 3 seconds.
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  // field[0] is field 3 of the line, so field N sits at index N - 3: utime, number 14, is
  // field[11].
  f.cpuSeconds = (std::strtod(field[14 - 3].c_str(), nullptr) + std::strtod(field[15 - 3].c_str(), nullptr)) / tick;
  // Without the boot time (a /proc that shows only processes) the start time is left out, never guessed.
  if (const double boot = BootTime(); boot > 0) f.startTimeSeconds = boot + std::strtod(field[22 - 3].c_str(), nullptr) / tick;
  f.virtualBytes = std::strtod(field[23 - 3].c_str(), nullptr);
  // rss is counted in pages while vsize is already in bytes: 1000 pages of 4096 are 4096000 bytes.
  f.residentBytes = std::strtod(field[24 - 3].c_str(), nullptr) * page;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    f.openFds += 1;
  rlimit lim{};
  // This is the soft limit, the one the kernel enforces when a descriptor is opened.
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) f.maxFds = static_cast<double>(lim.rlim_cur);
  f.ok = true;
  return f;
}

std::string ProcessMetricsText(bool forPublic) {
  std::string s;
  // The sample arrives as a whole line, name included, so that it can carry labels; figure below
  // covers the metrics without any.
  auto metric = [&](const char* name, const char* type, const char* help, const std::string& sample) {
    s += fmt::format("# HELP {} {}\n# TYPE {} {}\n{}\n", name, help, name, type, sample);
  };
  metric("linefront_rooms_build_info", "gauge", "The running build: always 1, its version in the labels.",
         forPublic ? fmt::format("linefront_rooms_build_info{{version=\"{}\"}} 1", Label(kVersion))
                   : fmt::format("linefront_rooms_build_info{{version=\"{}\",openssl=\"{}\"}} 1", Label(kVersion),
                                 Label(OpenSSL_version(OPENSSL_VERSION))));
  const ProcessFigures f = ReadProcessFigures();
  if (!f.ok) return s;
  auto figure = [&](const char* name, const char* type, const char* help, double v) {
    metric(name, type, help, fmt::format("{} {}", name, v));
  };
  figure("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.", f.cpuSeconds);
  figure("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", f.residentBytes);
  figure("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.", f.virtualBytes);
  // A start time of 0 means unknown; exported, it would read as a process running since 1970.
  if (f.startTimeSeconds > 0)
    figure("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.",
           f.startTimeSeconds);
  figure("process_open_fds", "gauge", "Number of open file descriptors.", f.openFds);
  figure("process_max_fds", "gauge", "Maximum number of open file descriptors.", f.maxFds);
  return s;
}

}  // namespace lf::rooms
