/*
 * Turns live counters into the text a Prometheus scrape reads, in two steps joined by a plain
 * MetricsSnapshot. Sum copies the server-wide values and adds up those kept per shard;
 * PrometheusText then formats the finished snapshot and touches no atomics. Sum does not set
 * sockets, files, descriptorCap, evicted or logDropped, though the text prints them, so they have
 * to be filled in between the two calls. A new metric needs a load in Sum, or such a fill, as well
 * as its line in PrometheusText.
 */
#include "server/Metrics.h"

#include <fmt/format.h>

namespace lf::rooms {

// The shard pointers are dereferenced unchecked, so none may be null. The list has to name each
// shard once: a missing one makes a total fall, which Prometheus takes for a counter reset, and a
// repeated one is counted twice. With no shards, the per-shard totals keep their initial values.
MetricsSnapshot Sum(const Gauges& g, const std::vector<const ShardCounters*>& shards) {
  MetricsSnapshot m;
  // Relaxed loads are enough because each number is reported by itself and guards no other data.
  // The snapshot is therefore not one instant: a connection that enters a lobby between two loads
  // may show in one value and not in the other.
  m.connections = g.connections.load(std::memory_order_relaxed);
  m.rooms = g.rooms.load(std::memory_order_relaxed);
  m.lobby = g.lobby.load(std::memory_order_relaxed);
  m.refusedAddressFull = g.refusedAddressFull.load(std::memory_order_relaxed);
  m.refusedServerFull = g.refusedServerFull.load(std::memory_order_relaxed);
  m.forwardRefused = g.forwardRefused.load(std::memory_order_relaxed);
  m.refusedFiles = g.refusedFiles.load(std::memory_order_relaxed);
  m.metricsRefused = g.metricsRefused.load(std::memory_order_relaxed);
  m.seatsHeld = g.seatsHeld.load(std::memory_order_relaxed);
  // Gauges also holds running totals such as this one; PrometheusText exports them as counters, so
  // the type a scraper sees is chosen there and not by the struct a value lives in.
  m.resumes = g.resumes.load(std::memory_order_relaxed);
  m.resumesRefused = g.resumesRefused.load(std::memory_order_relaxed);
  m.directoryJoins = g.directoryJoins.load(std::memory_order_relaxed);
  m.directoryDown = g.directoryDown.load(std::memory_order_relaxed);
  m.moves = g.moves.load(std::memory_order_relaxed);
  m.claims = g.claims.load(std::memory_order_relaxed);
  m.handOvers = g.handOvers.load(std::memory_order_relaxed);
  m.seatsExpired = g.seatsExpired.load(std::memory_order_relaxed);
  m.seatsLost = g.seatsLost.load(std::memory_order_relaxed);
  m.seatsNotHeld = g.seatsNotHeld.load(std::memory_order_relaxed);
  // The sums build on the snapshot's initial values, so these fields must start at zero. Two
  // shards with framesIn 3 and 5 give 8.
  for (const ShardCounters* c : shards) {
    m.framesIn += c->framesIn.load(std::memory_order_relaxed);
    m.framesOut += c->framesOut.load(std::memory_order_relaxed);
    m.bytesIn += c->bytesIn.load(std::memory_order_relaxed);
    m.bytesOut += c->bytesOut.load(std::memory_order_relaxed);
    m.refused += c->refused.load(std::memory_order_relaxed);
    m.slowDisconnects += c->slowDisconnects.load(std::memory_order_relaxed);
    m.accepted += c->accepted.load(std::memory_order_relaxed);
    m.failedJoins += c->failedJoins.load(std::memory_order_relaxed);
    m.throttledJoins += c->throttledJoins.load(std::memory_order_relaxed);
    m.deadlineCloses += c->deadlineCloses.load(std::memory_order_relaxed);
    m.rateCloses += c->rateCloses.load(std::memory_order_relaxed);
    // Slots are added index by index, the index being the numeric value of a Rules::Reject. The
    // bound comes from the snapshot's array, so the shard's array must have at least as many
    // slots.
    for (size_t i = 0; i < m.refereeDropped.size(); ++i)
      m.refereeDropped[i] += c->refereeDropped[i].load(std::memory_order_relaxed);
    m.refereeExpelled += c->refereeExpelled.load(std::memory_order_relaxed);
    m.refereeStalls += c->refereeStalls.load(std::memory_order_relaxed);
  }
  return m;
}

// forPublic leaves out the room count alone; all other metrics are the same for both kinds of
// reader.
std::string PrometheusText(const MetricsSnapshot& m, bool forPublic) {
  std::string s;
  // Writes a whole metric family: the HELP and TYPE lines, then a single sample without labels.
  // Name and help go in unescaped, so a help text must hold no line break or backslash. The value
  // is auto because the fields need not share a type. With m.lobby at 4, the sample line reads
  // "linefront_rooms_lobby_clients 4".
  auto metric = [&](const char* name, const char* type, const char* help, auto value) {
    s += fmt::format("# HELP {} {}\n# TYPE {} {}\n{} {}\n", name, help, name, type, name, value);
  };
  metric("linefront_rooms_connections", "gauge", "Open WebSocket connections.", m.connections);
  // Hidden rooms count in it: to loopback and --metrics-listen only.
  if (!forPublic)
    metric("linefront_rooms_rooms", "gauge", "Rooms, empty ones kept for their time to live included.", m.rooms);
  metric("linefront_rooms_lobby_clients", "gauge", "Connections in a lobby.", m.lobby);
  metric("linefront_rooms_accepted_total", "counter", "TCP connections accepted.", m.accepted);
  metric("linefront_rooms_frames_in_total", "counter", "Messages received from clients.", m.framesIn);
  metric("linefront_rooms_frames_out_total", "counter", "Messages sent to clients.", m.framesOut);
  metric("linefront_rooms_bytes_in_total", "counter", "Payload bytes received.", m.bytesIn);
  metric("linefront_rooms_bytes_out_total", "counter", "Payload bytes sent.", m.bytesOut);
  metric("linefront_rooms_refused_frames_total", "counter",
         "Messages refused: malformed, wrong shape, over a limit, over the rate, wrong room.", m.refused);
  metric("linefront_rooms_slow_disconnects_total", "counter", "Connections dropped for an overflowing send queue.",
         m.slowDisconnects);
  metric("linefront_rooms_sockets", "gauge", "Accepted sockets in any phase (TLS, HTTP, WebSocket).", m.sockets);
  metric("linefront_rooms_files", "gauge", "Files of the web copy being sent (a descriptor each beside the socket's).",
         m.files);
  // Meant to be read against the two gauges before it, which share this budget: 900 sockets and 50
  // files under a cap of 1000 leave 50 descriptors.
  metric("linefront_rooms_descriptor_cap", "gauge",
         "Descriptors sockets and the files sent on them may hold at once (the descriptor limit less a reserve).",
         m.descriptorCap);
  metric("linefront_rooms_refused_files_total", "counter",
         "Files of the web copy refused because the address or the server held all its descriptors.", m.refusedFiles);
  metric("linefront_rooms_metrics_refused_total", "counter",
         "Requests for /metrics from a remote address refused (no --metrics-public).", m.metricsRefused);
  metric("linefront_rooms_refused_connections_address_total", "counter",
         "Sockets refused because their address held its share already.", m.refusedAddressFull);
  metric("linefront_rooms_refused_forward_total", "counter",
         "Upgrades from a trusted proxy refused for naming no client address (X-Forwarded-For).", m.forwardRefused);
  metric("linefront_rooms_refused_connections_full_total", "counter",
         "Sockets refused because the server was full of connections in rooms.", m.refusedServerFull);
  metric("linefront_rooms_evicted_total", "counter", "Sockets not in a room closed to make way at the server's cap.",
         m.evicted);
  metric("linefront_rooms_deadline_closes_total", "counter", "Connections closed for no hello or no room in time.",
         m.deadlineCloses);
  metric("linefront_rooms_rate_closes_total", "counter", "Connections closed for sending over the message or byte rate.",
         m.rateCloses);
  metric("linefront_rooms_failed_joins_total", "counter", "Joins by name that found no room to enter.", m.failedJoins);
  metric("linefront_rooms_throttled_joins_total", "counter",
         "Joins by name refused unseen: the connection or its address failed too often.", m.throttledJoins);
  metric("linefront_rooms_seats_held", "gauge", "Seats of dropped connections held for their resume.", m.seatsHeld);
  metric("linefront_rooms_resumes_total", "counter", "Seats taken back by a resume.", m.resumes);
  // One total for all the reasons its help text names; the snapshot keeps no split, unlike the
  // referee's drops below.
  metric("linefront_rooms_resumes_refused_total", "counter",
         "Resumes refused: no seat held for the token, another room, a sequence number out of range, too many tries.",
         m.resumesRefused);
  metric("linefront_rooms_seats_expired_total", "counter", "Held seats not taken back within the grace window.",
         m.seatsExpired);
  metric("linefront_rooms_seats_lost_total", "counter",
         "Seats given up because more went unacknowledged than the server keeps.", m.seatsLost);
  metric("linefront_rooms_seats_not_held_total", "counter",
         "Dropped seats let go at once because their address held as many seats as it may.", m.seatsNotHeld);
  metric("linefront_rooms_directory_joins_total", "counter",
         "Joins the shared room directory answered (several nodes sharing one Redis).", m.directoryJoins);
  metric("linefront_rooms_directory_unavailable_total", "counter",
         "Joins refused because the shared room directory could not be reached.", m.directoryDown);
  metric("linefront_rooms_moves_total", "counter", "Clients sent to another node with a reserved seat.", m.moves);
  metric("linefront_rooms_claims_total", "counter", "Seats reserved by another node taken here.", m.claims);
  metric("linefront_rooms_handovers_total", "counter",
         "Seats taken through the front door and handed to this node's own address.", m.handOvers);
  metric("linefront_rooms_log_dropped_total", "counter", "Log lines dropped because the log writer fell behind.",
         m.logDropped);
  // Written by hand because metric() emits a header with each sample, while a labelled family may
  // have its HELP and TYPE lines only once, ahead of all its samples.
  s += "# HELP linefront_rooms_referee_dropped_total Game calls the referee dropped as illegal, by reason.\n"
       "# TYPE linefront_rooms_referee_dropped_total counter\n";
  // Starts at 1, so slot 0 is summed but never exported. Each remaining slot gives one series,
  // even at zero, which lets a scraper see a reason before it first occurs. MetricName's text goes
  // into the label unescaped: it must hold no quote, backslash or line break, and must differ for
  // each reason, or two samples would claim the same series. The doubled braces print as single
  // ones.
  for (size_t i = 1; i < m.refereeDropped.size(); ++i)
    s += fmt::format("linefront_rooms_referee_dropped_total{{reason=\"{}\"}} {}\n",
                     Rules::MetricName(static_cast<Rules::Reject>(i)), m.refereeDropped[i]);
  metric("linefront_rooms_referee_removed_total", "counter", "Members the referee removed for illegal game calls.",
         m.refereeExpelled);
  metric("linefront_rooms_referee_stalls_total", "counter",
         "Members the referee removed because their turn's time (and the slack) ran out.", m.refereeStalls);
  return s;
}

}  // namespace lf::rooms
