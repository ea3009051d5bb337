// relay_load_bench: a load generator for WebSocket relays. It holds many rooms
// of two light Beast clients and has them send turn-shaped remote calls (a
// 256-byte grid as ext 67 and a side) to each other, then reports relay
// latency, sustained calls per second, and the server's CPU and resident
// memory (read from /proc of --server-pid).
//
//   relay_load_bench --proto rooms --url ws://127.0.0.1:7750 --pairs 2500 --mode latency --rate 20000
//   relay_load_bench --proto pair  --url ws://127.0.0.1:7800 --pairs 200 --mode throughput
//   relay_load_bench --proto rooms --url ws://... --pairs 9900 --mode idle --server-pid 1234
//   relay_load_bench --proto rooms --url ws://A --url ws://B --server-pid 11 --server-pid 12 ...
//
// Given several --url (the nodes of a cluster), the pairs are dealt out in
// turn, both sides of a pair on the same node; the CPU and memory figures are
// the sum over every --server-pid.
//
// --proto rooms speaks linefront-rooms' protocol (hello, join-or-create, rpc);
// with --game the rooms are of the game's version, so the server's referee
// follows them and judges every call, and the calls are legal block taps
// (timed by the order they left in, as they carry no marker);
// --proto pair connects two clients to /room/<n> of a bare relay, which
// forwards every message to the other. Both carry byte-identical calls.
// --mode churn measures matchmaking instead: the pairs keep meeting in new
// hidden rooms, one after the other: side 1 joins-or-creates the next name of
// its pair's series, side 2 joins-or-creates the same name once side 1 is in,
// then both leave and side 1 goes on to the next (with --redis on the nodes,
// every room and seat goes through the shared directory); calls_per_s is then
// room joins a second and the percentiles the time from the request to the
// room-joined reply.
// Output: one line of key=value pairs (relay_compare.sh reads it).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <CLI/CLI.hpp>

#include "server/Protocol.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr char kMarker[8] = {'L', 'F', 'B', 'E', 'N', 'C', 'H', '!'};

struct Options {
  std::string proto = "rooms", mode = "latency";
  std::vector<std::string> urls{"ws://127.0.0.1:7750"};
  std::vector<int> serverPids;
  int watchPid = 0;
  int pairs = 100, threads = 4, window = 4;
  double rate = 20000, seconds = 10, warmup = 2;
  bool game = false;
};

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Stats {
  std::vector<int64_t> latencies;  // ns, sampled during the measured window
  uint64_t received = 0, sent = 0, failedJoins = 0;
};

class Client;

// Calls f(reader, op) for each message of a frame (the rooms server may
// gather several), the reader just past the op.
template <class F>
void ForEachMessage(const char* p, size_t n, F&& f) {
  lf::rooms::Reader all(p, n);
  while (!all.AtEnd()) {
    const size_t start = all.Offset();
    if (!all.Skip(6)) break;
    lf::rooms::Reader r(p + start, all.Offset() - start);
    uint32_t cnt = 0;
    int64_t op = 0;
    if (r.ArrayHeader(cnt) && r.Int(op)) f(r, op);
  }
}

// One io thread with its share of the pairs.
struct Worker {
  net::io_context ioc{1};
  std::vector<std::shared_ptr<Client>> clients;
  Stats stats;
  std::thread thread;
  bool measuring = false;
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(Worker& w, const Options& o, int pair, int side) : w_(w), o_(o), pair_(pair), side_(side), ws_(w.ioc) {}

  std::shared_ptr<Client> peer;
  bool ready = false;     // in its room (rooms) or connected (pair)
  bool failed = false;
  int64_t inflight = 0;   // sent by this client, not yet received by its peer
  std::deque<int64_t> sentAt;  // --game: send times of the calls on their way, oldest first

  void Start(const tcp::endpoint& ep, const std::string& host, const std::string& urlPath) {
    auto self = shared_from_this();
    if (ep.address().is_loopback() && ep.address().is_v4()) {
      // Spread over 127.0.0.2 ... so that runs back to back do not run out of
      // ephemeral ports (each closed connection waits in TIME_WAIT for a minute).
      beast::error_code ec;
      tcp::socket& s = ws_.next_layer();
      s.open(tcp::v4(), ec);
      if (!ec) s.bind({net::ip::make_address_v4(0x7f000002u + static_cast<uint32_t>((2 * pair_ + side_) % 250)), 0}, ec);
      if (ec) return Fail("bind: " + ec.message());
    }
    ws_.next_layer().async_connect(ep, [self, host, urlPath](beast::error_code ec) {
      if (ec) return self->Fail("connect: " + ec.message());
      beast::error_code ig;
      self->ws_.next_layer().set_option(tcp::no_delay(true), ig);
      self->ws_.binary(true);
      self->ws_.read_message_max(1 << 20);
      const std::string path = self->o_.proto == "pair" ? "/room/" + std::to_string(self->pair_) : urlPath;
      self->ws_.async_handshake(host, path, [self](beast::error_code e) {
        if (e) return self->Fail("handshake: " + e.message());
        self->OnOpen();
      });
    });
  }

  // Churn: leave the room (when in one), then join-or-create the pair's room of
  // that round (round 0: none, only the leave).
  void ChurnJoin(uint64_t round, bool leaveFirst) {
    lf::rooms::Writer w;
    if (leaveFirst) w.Array(1).Int(lf::rooms::op::kLeave);
    round_ = round;
    if (round > 0) JoinOrCreate(w, "bench-" + std::to_string(pair_) + "-" + std::to_string(round));
    joinAsked_ = NowNs();
    churning_ = true;
    Queue(w.Take());
  }

  // Churn from the pairs' first room: both leave it, side 1 starts the series.
  void StartChurn() { ChurnJoin(side_ == 1 ? 1 : 0, true); }

  void SendCall() {
    if (o_.game) {
      // [8, roomId, viewId, "PlayBlockTapSound", [side, column, row]]: legal at any time.
      lf::rooms::Writer w;
      w.Array(5).Int(lf::rooms::op::kRpc).Int(roomId_).Int(1).Str("PlayBlockTapSound").Array(3).Int(gameSide_)
          .Int(static_cast<int64_t>(taps_ % 8)).Int(static_cast<int64_t>(taps_ / 8 % 8));
      ++taps_;
      sentAt.push_back(NowNs());
      ++inflight;
      if (w_.measuring) ++w_.stats.sent;
      Queue(w.Take());
      return;
    }
    // [8, roomId, viewId, "UpdateBlock", [ext 67 (256 bytes: marker, send time, ...), side]]
    std::string grid(256, '\0');
    std::memcpy(grid.data(), kMarker, 8);
    const int64_t t = NowNs();
    std::memcpy(grid.data() + 8, &t, 8);
    grid[255] = static_cast<char>(side_);
    lf::rooms::Writer w;
    w.Array(5).Int(lf::rooms::op::kRpc).Int(roomId_).Int(1).Str("UpdateBlock").Array(2).Ext(67, grid).Int(side_);
    ++inflight;
    if (w_.measuring) ++w_.stats.sent;
    Queue(w.Take());
  }

 private:
  void Fail(const std::string& why) {
    if (!failed) std::fprintf(stderr, "pair %d side %d: %s\n", pair_, side_, why.c_str());
    failed = true;
  }

  void OnOpen() {
    Read();
    if (o_.proto == "pair") {
      ready = true;
      return;
    }
    lf::rooms::Writer w;
    w.Array(3).Int(lf::rooms::op::kHello).Str(o_.game ? "v1.0.0" : "bench").Int(lf::rooms::kProtocolVersion);
    JoinOrCreate(w, "bench-" + std::to_string(pair_));
    Queue(w.Take());
  }

  static void JoinOrCreate(lf::rooms::Writer& w, const std::string& name) {
    w.Array(3).Int(lf::rooms::op::kJoinOrCreate).Str(name);
    lf::rooms::WireRoomOptions ro;
    ro.maxPlayers = 2;
    ro.visible = false;
    lf::rooms::WriteRoomOptions(w, ro);
  }

  // Churn: every reply to a join in the message, and the next step after it
  // (both sides of a pair run on one worker thread, so each may drive the other).
  void OnChurnMessage(const char* p, size_t n) {
    ForEachMessage(p, n, [&](lf::rooms::Reader& r, int64_t op) {
      const bool joined = op == lf::rooms::op::kRoomJoined;
      if (!joined && op != lf::rooms::op::kCreateFailed && op != lf::rooms::op::kJoinFailed) return;
      if (w_.measuring) {
        if (joined) {
          ++w_.stats.received;
          w_.stats.latencies.push_back(NowNs() - joinAsked_);
        } else {
          // The first few refusals of each thread, to tell why.
          int64_t code = 0;
          std::string_view why;
          if (++w_.stats.failedJoins <= 3 && r.Int(code) && r.Str(why))
            std::fprintf(stderr, "join refused: %" PRId64 " %.*s\n", code, static_cast<int>(why.size()), why.data());
        }
      }
      if (!peer) return;
      if (side_ == 1 && joined) peer->ChurnJoin(round_, false);   // side 2 follows into the room
      else if (side_ == 1) ChurnJoin(round_ + 1, false);          // refused: the next name
      else peer->ChurnJoin(peer->round_ + 1, true);               // met (or refused): both move on
      if (side_ == 2 && joined) ChurnJoin(0, true);
    });
  }

  void Queue(std::string m) {
    out_.push_back(std::move(m));
    if (!writing_) Write();
  }

  void Write() {
    writing_ = true;
    auto self = shared_from_this();
    ws_.async_write(net::buffer(out_.front()), [self](beast::error_code ec, size_t) {
      self->out_.pop_front();
      if (ec) return self->Fail("write: " + ec.message());
      if (self->out_.empty()) self->writing_ = false;
      else self->Write();
    });
  }

  void Read() {
    auto self = shared_from_this();
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) {
      if (ec) return self->Fail("read: " + ec.message());
      self->OnMessage();
      self->buf_.consume(self->buf_.size());
      self->Read();
    });
  }

  void OnMessage() {
    auto d = buf_.cdata();
    const char* p = static_cast<const char*>(d.data());
    const size_t n = d.size();
    if (churning_) return OnChurnMessage(p, n);
    if (o_.proto == "rooms" && !ready) {
      // Look for room-joined: [103, roomId, ...].
      ForEachMessage(p, n, [&](lf::rooms::Reader& r, int64_t op) {
        int64_t id = 0, self = 0, master = 0;
        std::string_view name;
        if (op == lf::rooms::op::kRoomJoined && r.Int(id)) {
          roomId_ = id;
          ready = true;
          // The game's side is the room's: whoever came first is the master (1).
          if (r.Str(name) && r.Int(self) && r.Int(master)) gameSide_ = self == master ? 1 : 2;
        }
      });
    }
    // Every call in the message (the rooms server may gather several).
    int64_t count = 0;
    const int64_t now = NowNs();
    if (o_.game && ready && peer) {
      ForEachMessage(p, n, [&](lf::rooms::Reader&, int64_t op) {
        if (op != lf::rooms::op::kRpcIn || peer->sentAt.empty()) return;
        ++count;
        if (w_.measuring) w_.stats.latencies.push_back(now - peer->sentAt.front());
        peer->sentAt.pop_front();
      });
    }
    for (const char* at = p; (at = static_cast<const char*>(memmem(at, static_cast<size_t>(p + n - at), kMarker, 8)));
         at += 8) {
      ++count;
      if (at + 16 <= p + n && w_.measuring) {
        int64_t t = 0;
        std::memcpy(&t, at + 8, 8);
        w_.stats.latencies.push_back(now - t);
      }
    }
    if (count == 0) return;
    if (w_.measuring) w_.stats.received += static_cast<uint64_t>(count);
    if (peer) {
      peer->inflight -= count;
      if (o_.mode == "throughput")
        while (peer->inflight < o_.window) peer->SendCall();
    }
  }

  Worker& w_;
  const Options& o_;
  int pair_, side_;
  int64_t roomId_ = 0;
  uint64_t taps_ = 0;
  int gameSide_ = 0;
  bool churning_ = false;
  uint64_t round_ = 0;
  int64_t joinAsked_ = 0;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buf_;
  std::deque<std::string> out_;
  bool writing_ = false;
};

// utime + stime of a process, in seconds; resident set in bytes.
bool ProcStats(int pid, double& cpu, long& rss) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(st, line)) return false;
  const size_t close = line.rfind(')');
  std::istringstream in(line.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  cpu = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  rss = 0;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6)) * 1024;
  return true;
}

// The sum of ProcStats over the relay's processes (the nodes of a cluster).
void AllProcStats(const std::vector<int>& pids, double& cpu, long& rss) {
  cpu = 0;
  rss = 0;
  for (int pid : pids) {
    double c = 0;
    long r = 0;
    if (ProcStats(pid, c, r)) {
      cpu += c;
      rss += r;
    }
  }
}

struct Target {
  tcp::endpoint ep;
  std::string hostport, path;
};

int64_t Percentile(std::vector<int64_t>& v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App cli{"relay_load_bench: rooms of two relaying turn-shaped calls"};
  cli.add_option("--proto", o.proto, "rooms (linefront-rooms) or pair (a bare relay of /room/<n>)");
  cli.add_option("--url", o.urls, "ws://HOST:PORT; repeated: the nodes of a cluster, the pairs dealt out in turn")
      ->take_all();
  cli.add_option("--mode", o.mode,
                 "latency (a fixed total rate), throughput (as fast as a window allows), idle, churn (room joins)");
  cli.add_option("--pairs", o.pairs, "rooms of two");
  cli.add_option("--threads", o.threads, "load-generator threads");
  cli.add_option("--rate", o.rate, "latency mode: calls a second, all pairs together");
  cli.add_option("--window", o.window, "throughput mode: calls a client may have on their way");
  cli.add_option("--seconds", o.seconds, "measured seconds");
  cli.add_option("--warmup", o.warmup, "seconds before measuring");
  cli.add_option("--server-pid", o.serverPids, "the relay's process, for its CPU and memory (repeatable: summed)");
  cli.add_option("--watch-pid", o.watchPid,
                 "another process (a cluster's Redis, its front door), for its CPU over the measured window");
  cli.add_flag("--game", o.game, "rooms: rooms of the game's version (the referee judges them) with legal block taps");
  CLI11_PARSE(cli, argc, argv);

  std::vector<Target> targets;
  for (const std::string& url : o.urls) {
    // ws://HOST:PORT[/PATH] (a path: a route of a front door)
    const std::string rest = url.substr(url.find("//") + 2);
    const size_t slash = rest.find('/');
    const std::string hostport = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    const std::string host = hostport.substr(0, hostport.rfind(':'));
    const auto port = static_cast<uint16_t>(std::stoi(hostport.substr(hostport.rfind(':') + 1)));
    targets.push_back({tcp::endpoint(net::ip::make_address(host), port), hostport, path});
  }
  const bool measured = !o.serverPids.empty();

  double cpu0 = 0, cpu1 = 0;
  long rss0 = 0, rss1 = 0;
  if (measured) AllProcStats(o.serverPids, cpu0, rss0);

  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < std::max(1, o.threads); ++i) workers.push_back(std::make_unique<Worker>());
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  for (auto& w : workers) guards.push_back(net::make_work_guard(w->ioc));
  for (auto& w : workers) {
    Worker* x = w.get();
    x->thread = std::thread([x] { x->ioc.run(); });
  }

  // Connect in batches so that the relay's accept queue keeps up.
  const auto setupStart = Clock::now();
  constexpr int kBatch = 250;
  for (int base = 0; base < o.pairs; base += kBatch) {
    const int end = std::min(o.pairs, base + kBatch);
    for (int i = base; i < end; ++i) {
      Worker& w = *workers[static_cast<size_t>(i) % workers.size()];
      const Target& to = targets[static_cast<size_t>(i) % targets.size()];
      net::post(w.ioc, [&w, &o, ep = to.ep, hostport = to.hostport, path = to.path, i] {
        auto a = std::make_shared<Client>(w, o, i, 1);
        auto b = std::make_shared<Client>(w, o, i, 2);
        a->peer = b;
        b->peer = a;
        w.clients.push_back(a);
        w.clients.push_back(b);
        a->Start(ep, hostport, path);
        // The second joins a moment later, so that the first has made the room.
        auto t = std::make_shared<net::steady_timer>(w.ioc, std::chrono::milliseconds(20));
        t->async_wait([t, b, ep, hostport, path](beast::error_code) { b->Start(ep, hostport, path); });
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  // Wait until every client is ready (checked on each worker's own thread).
  auto countReady = [&](int& failed) {
    int ready = 0;
    failed = 0;
    for (auto& w : workers) {
      std::atomic<int> r{0}, f{0};
      std::atomic<bool> done{false};
      net::post(w->ioc, [&] {
        for (auto& c : w->clients) {
          r += c->ready;
          f += c->failed;
        }
        done = true;
      });
      while (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
      ready += r;
      failed += f;
    }
    return ready;
  };
  int failed = 0;
  const auto setupDeadline = Clock::now() + std::chrono::seconds(120);
  while (countReady(failed) + failed < 2 * o.pairs && Clock::now() < setupDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int ready = countReady(failed);
  const double setupSeconds = std::chrono::duration<double>(Clock::now() - setupStart).count();
  if (ready < 2 * o.pairs) std::fprintf(stderr, "only %d of %d clients ready (%d failed)\n", ready, 2 * o.pairs, failed);

  if (o.mode == "idle") {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (measured) AllProcStats(o.serverPids, cpu1, rss1);
    std::printf("mode=idle proto=%s connections=%d setup_s=%.2f rss_before=%ld rss_after=%ld bytes_per_conn=%.0f\n",
                o.proto.c_str(), ready, setupSeconds, rss0, rss1,
                ready ? static_cast<double>(rss1 - rss0) / ready : 0.0);
    for (auto& g : guards) g.reset();
    for (auto& w : workers) w->ioc.stop();
    for (auto& w : workers) w->thread.join();
    return 0;
  }

  // Load: in throughput mode each client fills its window and refills on every arrival;
  // in latency mode a 1 ms tick per worker sends its share of the rate.
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<net::steady_timer>> ticks;
  for (auto& wp : workers) {
    Worker& w = *wp;
    if (o.mode == "churn") {
      net::post(w.ioc, [&w] {
        for (auto& c : w.clients)
          if (c->ready && c->peer && c->peer->ready) c->StartChurn();
      });
      continue;
    }
    if (o.mode == "throughput") {
      net::post(w.ioc, [&w, &o] {
        for (auto& c : w.clients)
          if (c->ready)
            while (c->inflight < o.window) c->SendCall();
      });
      continue;
    }
    ticks.push_back(std::make_unique<net::steady_timer>(w.ioc));
    net::steady_timer* t = ticks.back().get();
    const double perTick = o.rate / static_cast<double>(workers.size()) / 1000.0;
    auto state = std::make_shared<std::pair<double, size_t>>(0.0, 0);
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [&w, t, perTick, state, tick, &stop] {
      if (stop) return;
      state->first += perTick;
      while (state->first >= 1.0 && !w.clients.empty()) {
        state->first -= 1.0;
        auto& c = w.clients[state->second++ % w.clients.size()];
        if (c->ready) c->SendCall();
      }
      t->expires_at(t->expiry() + std::chrono::milliseconds(1));
      t->async_wait([tick](beast::error_code ec) {
        if (!ec) (*tick)();
      });
    };
    net::post(w.ioc, [t, tick] {
      t->expires_after(std::chrono::milliseconds(1));
      t->async_wait([tick](beast::error_code ec) {
        if (!ec) (*tick)();
      });
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
  for (auto& w : workers) net::post(w->ioc, [x = w.get()] { x->measuring = true; });
  if (measured) AllProcStats(o.serverPids, cpu0, rss0);
  double watch0 = 0, watch1 = 0;
  long watchRss = 0;
  if (o.watchPid) ProcStats(o.watchPid, watch0, watchRss);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  for (auto& w : workers) {
    std::atomic<bool> done{false};
    net::post(w->ioc, [x = w.get(), &done] {
      x->measuring = false;
      done = true;
    });
    while (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (measured) AllProcStats(o.serverPids, cpu1, rss1);
  if (o.watchPid) ProcStats(o.watchPid, watch1, watchRss);
  stop = true;
  for (auto& g : guards) g.reset();
  for (auto& w : workers) w->ioc.stop();
  for (auto& w : workers) w->thread.join();

  std::vector<int64_t> all;
  uint64_t received = 0, sent = 0, failedJoins = 0;
  for (auto& w : workers) {
    all.insert(all.end(), w->stats.latencies.begin(), w->stats.latencies.end());
    received += w->stats.received;
    sent += w->stats.sent;
    failedJoins += w->stats.failedJoins;
  }
  std::printf(
      "mode=%s proto=%s%s nodes=%zu connections=%d sent_per_s=%.0f calls_per_s=%.0f p50_us=%.1f p99_us=%.1f p999_us=%.1f "
      "server_cores=%.2f server_rss=%ld cpu_ms_per_1k=%.2f failed_joins=%" PRIu64 " watch_cores=%.3f\n",
      o.mode.c_str(), o.proto.c_str(), o.game ? " calls=game" : "", targets.size(), ready,
      static_cast<double>(sent) / wall,
      static_cast<double>(received) / wall,
      static_cast<double>(Percentile(all, 0.50)) / 1000.0, static_cast<double>(Percentile(all, 0.99)) / 1000.0,
      static_cast<double>(Percentile(all, 0.999)) / 1000.0, measured ? (cpu1 - cpu0) / wall : 0.0, rss1,
      // The relay's CPU for each thousand calls delivered.
      received > 0 ? (cpu1 - cpu0) * 1e6 / static_cast<double>(received) : 0.0, failedJoins,
      (watch1 - watch0) / wall);
  return 0;
}
