// The /metrics lines about the program itself: linefront_rooms_build_info
// (version, OpenSSL) and the standard process_* figures every Prometheus
// client exports (CPU, memory, descriptors, start time), read from /proc.
//
//   body += lf::rooms::ProcessMetricsText();
#pragma once

#include <string>

namespace lf::rooms {

struct ProcessFigures {
  double cpuSeconds = 0;        // user + system
  double residentBytes = 0, virtualBytes = 0;
  double startTimeSeconds = 0;  // since the Unix epoch; 0 when the boot time cannot be read
  double openFds = 0, maxFds = 0;
  bool ok = false;              // false: /proc could not be read; the figures are left out
};

ProcessFigures ReadProcessFigures();
// `forPublic`: without the OpenSSL version (nothing for a stranger to match against advisories).
std::string ProcessMetricsText(bool forPublic = false);

}  // namespace lf::rooms
