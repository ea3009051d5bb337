/*
 * Runs the network side of the room server, from the listening sockets to an orderly stop. Each
 * shard is an io_context with one thread; the acceptors and timers live on shard 0, and
 * connections are dealt out to the shards in turn. An accepted socket passes admission, gets a
 * Ticket that travels with it, and moves to its shard, where Begin hands it to Detect (TLS on the
 * game's port) or straight to HttpPhase. Start checks the options before it opens a port or starts
 * a thread. Stop closes the acceptors and sessions, waits briefly, then joins the threads before
 * it clears the directory.
 */
#include "server/RoomServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "server/Cluster.h"
#include "server/Transport.h"

namespace lf::rooms {

namespace {

// What OpenSSL itself says about a failure (asio's own text is often just "asio.ssl error"):
// the library, the reason and, for a file that could not be read, the system's reason.
std::string SslReason(const boost::system::error_code& ec) {
  if (ec.category() != net::error::get_ssl_category()) return ec.message();
  const unsigned long e = static_cast<unsigned long>(ec.value());
  // For these errors the reason is an errno value, so a missing file reads "No such file or
  // directory".
  if (ERR_SYSTEM_ERROR(e)) return std::error_code(ERR_GET_REASON(e), std::generic_category()).message();
  const char* reason = ERR_reason_error_string(e);
  const char* lib = ERR_lib_error_string(e);
  char code[256];
  ERR_error_string_n(e, code, sizeof code);
  // OpenSSL has no text for some codes; the numeric form in code is then the whole answer.
  if (!reason) return code;
  return std::string(reason) + " (" + (lib ? lib : "OpenSSL") + ", " + code + ")";
}

// The oldest queued OpenSSL error as text, the queue emptied after it.
std::string OpenSslQueue() {
  // ERR_get_error takes the oldest entry off this thread's queue. The rest is cleared so that a
  // later failure does not report a stale reason.
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "no reason given";
  return SslReason(boost::system::error_code(static_cast<int>(e), net::error::get_ssl_category()));
}

// Descriptors open in this process now (32 when /proc cannot say).
int OpenDescriptors() {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  // An error halfway through the listing also gives 32, since a partial count would be too low.
  return ec || n == 0 ? 32 : n;
}

}  // namespace

// Checks the form only; Start finds out whether host is an IP address. On failure why holds the
// reason, and host may already have been overwritten while port has not.
bool ParseListen(const std::string& text, std::string& host, uint16_t& port, std::string& why) {
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      why = "expected [ADDRESS]:PORT";
      return false;
    }
    // For "[::1]:8080" the bracket closes at index 4, so host is the 3 characters from index 1,
    // "::1", and the port text starts at index 6.
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      why = "expected ADDRESS:PORT";
      return false;
    }
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  // Digits only and at most five of them: std::stoul then can neither throw nor overflow, and only
  // 65536 to 99999 are left for the check below.
  if (portText.empty() || portText.size() > 5 ||
      !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    why = "the port is a number from 0 to 65535";
    return false;
  }
  const unsigned long p = std::stoul(portText);
  if (p > 65535) {
    why = "the port is a number from 0 to 65535";
    return false;
  }
  port = static_cast<uint16_t>(p);
  return true;
}

namespace {

// The directory's tick period, and so roughly how late a passed deadline may be noticed.
constexpr auto kTickEvery = std::chrono::milliseconds(50);

// Peeks at the first bytes: a TLS hello goes to TLS, anything else is plain HTTP.
class Detect : public std::enable_shared_from_this<Detect> {
 public:
  Detect(ServerContext& ctx, int shard, tcp::socket s, net::ssl::context& tls, std::shared_ptr<Ticket> ticket)
      : ctx_(ctx), shard_(shard), socket_(std::move(s)), tls_(tls), ticket_(std::move(ticket)),
        timer_(ctx.shards[shard]->ioc) {}

  // The pending operations hold self, and nothing else owns this object, so it lives just as long
  // as one of them is outstanding.
  void Run() {
    auto self = shared_from_this();
    // The hook holds a weak pointer because this object owns the ticket; a strong one could keep
    // both alive in a ring. Once tls_stream_ exists it has taken the socket over, so the close has
    // to go through its lower layer.
    ticket_->OnEvict([w = weak_from_this()] {
      if (auto d = w.lock()) {
        beast::error_code ig;
        if (d->tls_stream_) d->tls_stream_->next_layer().close(ig);
        else d->socket_.close(ig);
      }
    });
    timer_.expires_after(std::chrono::milliseconds(ctx_.opts.handshakeTimeoutMs));
    timer_.async_wait([self](beast::error_code ec) {
      if (ec) return;
      beast::error_code ig;
      self->socket_.close(ig);
    });
    // The bytes peeked at stay in buf_ and must be passed on in both branches, or the start of the
    // request or of the handshake would be lost.
    beast::async_detect_ssl(socket_, buf_, [self](beast::error_code ec, bool isTls) { self->OnDetect(ec, isTls); });
  }

 private:
  void OnDetect(beast::error_code ec, bool isTls) {
    if (ec) {
      timer_.cancel();
      return;
    }
    if (!isTls) {
      timer_.cancel();
      // Plain HTTP on a TLS server: health and metrics only.
      std::make_shared<HttpPhase<PlainStream>>(ctx_, shard_, std::move(socket_), std::move(buf_), false,
                                               std::move(ticket_))
          ->Run();
      return;
    }
    // The stream is kept as a member because it must stay in place until the handshake completes.
    tls_stream_.emplace(std::move(socket_), tls_);
    auto self = shared_from_this();
    // The handshake is first fed the hello bytes already in buf_, and used says how many of them
    // it took.
    tls_stream_->async_handshake(net::ssl::stream_base::server, buf_.data(),
                                 [self](beast::error_code e, size_t used) {
                                   self->timer_.cancel();
                                   if (e) return;
                                   // Only what the handshake used is dropped; bytes left over
                                   // belong to the next phase and move on with the buffer.
                                   self->buf_.consume(used);
                                   std::make_shared<HttpPhase<TlsStream>>(self->ctx_, self->shard_,
                                                                          std::move(*self->tls_stream_),
                                                                          std::move(self->buf_), true,
                                                                          std::move(self->ticket_))
                                       ->Run();
                                 });
  }

  ServerContext& ctx_;
  int shard_;
  tcp::socket socket_;
  net::ssl::context& tls_;
  std::shared_ptr<Ticket> ticket_;
  net::steady_timer timer_;
  beast::flat_buffer buf_;
  std::optional<TlsStream> tls_stream_;
};

}  // namespace

struct RoomServer::Impl {
  explicit Impl(ServerOptions o) {
    // Without a logger from the caller, lines go to stderr in colour.
    auto given = o.logger;
    if (!given) given = std::make_shared<spdlog::logger>("rooms", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    // The given sinks are written by a thread of their own: a stalled reader
    // of the log (a full pipe) costs log lines, never a handler's time. Past
    // the queue the oldest lines are dropped, and counted.
    auto pool = std::make_shared<spdlog::details::thread_pool>(std::max<size_t>(o.logQueue, 16), 1);
    // Only the name, the sinks and the level are taken from the given logger; the lines themselves
    // go through the pool's queue.
    auto logger = std::make_shared<spdlog::async_logger>(given->name(), given->sinks().begin(), given->sinks().end(), pool,
                                                         spdlog::async_overflow_policy::overrun_oldest);
    logger->set_level(given->level());
    logger->flush_on(spdlog::level::err);
    // An async logger holds its pool only weakly, so the context has to own the pool, or no line
    // would be written.
    ctx = std::make_unique<ServerContext>(std::move(o), std::move(logger), std::move(pool));
  }

  // Accepts on `acc` (the game's port, or the one kept for /metrics).
  void DoAccept(tcp::acceptor& acc, Listener which) {
    // Shards are picked in turn: with 3 of them, accepts go to 0, 1, 2, 0. The counter needs no
    // lock, as accepts start on shard 0's thread alone. Each acceptor has one accept outstanding,
    // and its handler starts the next, directly or through BackOff.
    const int index = static_cast<int>(nextShard++ % ctx->shards.size());
    Shard& target = *ctx->shards[static_cast<size_t>(index)];
    acc.async_accept(target.ioc, [this, &acc, which, index](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        // Closing the acceptor in Stop ends the chain here: no new accept is started.
        if (ec == net::error::operation_aborted || !acc.is_open()) return;
        // Out of descriptors, most likely: back off instead of spinning.
        ctx->log.warn("accept: {}", ec.message());
        BackOff(acc, which);
        return;
      }
      // This handler runs on shard 0's thread whichever shard the socket is for, so it writes
      // shard 0's counters.
      ShardCounters& c = ctx->shards[0]->counters;
      c.Add(c.accepted, 1);
      beast::error_code ig;
      const tcp::endpoint from = socket.remote_endpoint(ig);
      std::shared_ptr<Ticket> ticket;
      const bool door = !ctx->proxies.Empty() && ctx->proxies.Contains(from.address());
      switch (ctx->admission.Admit(from.address(), ctx->shards[static_cast<size_t>(index)]->ioc.get_executor(), ticket,
                                   door)) {
        case Admission::Verdict::Admitted:
          break;
        // Only this one address is at its limit, so the next connection is accepted at once,
        // without a pause.
        case Admission::Verdict::AddressFull:
          ctx->gauges.refusedAddressFull.fetch_add(1, std::memory_order_relaxed);
          socket.close(ig);
          DoAccept(acc, which);
          return;
        case Admission::Verdict::ServerFull:
          // Everyone is in a room: refuse, and leave the rest in the kernel's queue a moment.
          ctx->gauges.refusedServerFull.fetch_add(1, std::memory_order_relaxed);
          socket.close(ig);
          BackOff(acc, which);
          return;
      }
      socket.set_option(tcp::no_delay(true), ig);
      // The socket belongs to the target shard's io_context, so the work moves to that shard's
      // thread before anything is read. The lambda is mutable because the socket and ticket are
      // moved out of it.
      net::post(ctx->shards[static_cast<size_t>(index)]->ioc,
                [this, index, which, s = std::move(socket), t = std::move(ticket)]() mutable {
                  Begin(index, std::move(s), std::move(t), which);
                });
      DoAccept(acc, which);
    });
  }

  // Each listener has a timer of its own: setting a timer again cancels its pending wait, so with
  // a shared one a listener could end the other's accept chain.
  void BackOff(tcp::acceptor& acc, Listener which) {
    auto& timer = which == Listener::Game ? retry : metricsRetry;
    timer->expires_after(std::chrono::milliseconds(100));
    timer->async_wait([this, &acc, which](beast::error_code e) {
      if (!e) DoAccept(acc, which);
    });
  }

  void Begin(int shard, tcp::socket s, std::shared_ptr<Ticket> ticket, Listener which) {
    // A connection posted just before Stop is dropped here, and its socket closes as the argument
    // goes out of scope.
    if (ctx->stopping.load()) return;
    // The metrics port speaks plain HTTP even when the game's port has TLS.
    if (tls && which == Listener::Game) {
      std::make_shared<Detect>(*ctx, shard, std::move(s), *tls, std::move(ticket))->Run();
      return;
    }
    std::make_shared<HttpPhase<PlainStream>>(*ctx, shard, std::move(s), beast::flat_buffer{}, which == Listener::Game,
                                             std::move(ticket), which)
        ->Run();
  }

  // The timer is set again only after the work is done, so ticks never overlap, and a slow one
  // delays the next instead of piling up.
  void ArmTick() {
    tick->expires_after(kTickEvery);
    tick->async_wait([this](beast::error_code ec) {
      if (ec || ctx->stopping.load()) return;
      const auto now = std::chrono::steady_clock::now();
      ctx->directory.Tick(now);
      // Pruning shares the tick but runs at most once in 10 seconds, about every 200th tick.
      if (now - lastPrune >= std::chrono::seconds(10)) {
        lastPrune = now;
        ctx->admission.Prune(now);
      }
      ArmTick();
    });
  }

  std::unique_ptr<ServerContext> ctx;
  // Set only when a certificate is configured, and so also the switch for TLS in Begin. Detect
  // keeps a reference to it, so it has to outlive the connections.
  std::optional<net::ssl::context> tls;
  std::unique_ptr<tcp::acceptor> acceptor, metricsAcceptor;
  std::unique_ptr<net::steady_timer> tick, retry, metricsRetry;
  std::chrono::steady_clock::time_point lastPrune{};
  // One per shard: without it run() would return, and the thread end, whenever a shard had nothing
  // pending.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  size_t nextShard = 0;
  uint16_t port = 0, metricsPort = 0;
  // Plain flags without a lock: Start and Stop must not be called at the same time from different
  // threads.
  bool started = false, stopped = false;
};

RoomServer::RoomServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

RoomServer::~RoomServer() { Stop(); }

// Returns false with the reason in error, prefixed by the option at fault where there is one. No
// thread is running on any failing path, so there is none to join.
bool RoomServer::Start(std::string& error) {
  Impl& m = *impl_;
  ServerContext& ctx = *m.ctx;
  if (m.started) {
    error = "already started";
    return false;
  }
  std::string host;
  uint16_t port = 0;
  if (!ParseListen(ctx.opts.listen, host, port, error)) {
    error = "--listen " + ctx.opts.listen + ": " + error;
    return false;
  }
  if (!ctx.proxies.Parse(ctx.opts.trustedProxies, error)) return false;
  beast::error_code ec;
  const net::ip::address addr = net::ip::make_address(host, ec);
  if (ec) {
    error = "--listen " + ctx.opts.listen + ": not an IP address";
    return false;
  }
  // Listening beyond this machine has to be asked for explicitly; the metrics address below
  // follows the same rule.
  if (!addr.is_loopback() && !ctx.opts.allowRemote) {
    error = "--listen " + ctx.opts.listen + " is not a loopback address; add --allow-remote to serve other machines";
    return false;
  }
  if (!ctx.opts.webDir.empty() && !ctx.web.Open(ctx.opts.webDir, error)) return false;
  // One file without the other is refused here rather than falling back to plain HTTP; with both
  // empty the server runs without TLS.
  if (ctx.opts.tlsCert.empty() != ctx.opts.tlsKey.empty()) {
    error = "TLS needs both --tls-cert and --tls-key";
    return false;
  }
  if (!ctx.opts.tlsCert.empty()) {
    // With the older protocols switched off below, TLS 1.2 is the lowest version left.
    m.tls.emplace(net::ssl::context::tls_server);
    m.tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
    m.tls->use_certificate_chain_file(ctx.opts.tlsCert, ec);
    if (ec) {
      error = "--tls-cert " + ctx.opts.tlsCert + ": " + SslReason(ec);
      return false;
    }
    m.tls->use_private_key_file(ctx.opts.tlsKey, net::ssl::context::pem, ec);
    if (ec) {
      error = "--tls-key " + ctx.opts.tlsKey + ": " + SslReason(ec);  // OpenSSL's reason, never the key's bytes
      return false;
    }
    // A key that does not match the certificate is reported at start, not at a client's handshake.
    if (SSL_CTX_check_private_key(m.tls->native_handle()) != 1) {
      error = "--tls-key " + ctx.opts.tlsKey + " does not belong to --tls-cert " + ctx.opts.tlsCert + ": " + OpenSslQueue();
      return false;
    }
  }

  net::ip::address metricsAddr;
  uint16_t metricsPort = 0;
  if (!ctx.opts.metricsListen.empty()) {
    std::string mhost;
    if (!ParseListen(ctx.opts.metricsListen, mhost, metricsPort, error)) {
      error = "--metrics-listen " + ctx.opts.metricsListen + ": " + error;
      return false;
    }
    metricsAddr = net::ip::make_address(mhost, ec);
    if (ec) {
      error = "--metrics-listen " + ctx.opts.metricsListen + ": not an IP address";
      return false;
    }
    if (!metricsAddr.is_loopback() && !ctx.opts.allowRemote) {
      error = "--metrics-listen " + ctx.opts.metricsListen + " is not a loopback address; add --allow-remote";
      return false;
    }
  }
  if (ctx.opts.wsPath.empty() || ctx.opts.wsPath.front() != '/') {
    error = "--ws-path " + ctx.opts.wsPath + ": a path starts with /";
    return false;
  }


  // One thread per shard: a setting of 0 becomes 1, and 200 becomes 64.
  const int threads = std::clamp(ctx.opts.threads, 1, 64);
  for (int i = 0; i < threads; ++i) ctx.shards.push_back(std::make_unique<Shard>());
  net::io_context& ioc0 = ctx.shards[0]->ioc;
  // Each step runs only if the one before succeeded, so ec keeps the first failure for the
  // message. The address is marked reusable so that a restart can bind while old connections are
  // still in TIME_WAIT.
  auto open = [&](std::unique_ptr<tcp::acceptor>& acc, const tcp::endpoint& ep, const std::string& text) {
    acc = std::make_unique<tcp::acceptor>(ioc0);
    acc->open(ep.protocol(), ec);
    if (!ec) acc->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acc->bind(ep, ec);
    if (!ec) acc->listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return true;
    error = "cannot listen on " + text + ": " + ec.message();
    return false;
  };
  if (!open(m.acceptor, tcp::endpoint(addr, port), ctx.opts.listen) ||
      (!ctx.opts.metricsListen.empty() &&
       !open(m.metricsAcceptor, tcp::endpoint(metricsAddr, metricsPort), ctx.opts.metricsListen))) {
    // The acceptors go before the shards, because they are bound to the io_context that shard 0
    // owns.
    m.acceptor.reset();
    m.metricsAcceptor.reset();
    ctx.shards.clear();
    return false;
  }
  // Every socket takes a descriptor, and so does every file sent on one: the
  // cap on both together stays below the limit by what the process holds
  // already (logs, the folder served, the listeners, the threads' pollers)
  // and a reserve for what it opens later (Redis, /metrics, files opened to
  // be checked, evictions under way), so that a flood never takes the last ones.
  int cap = std::max(1, ctx.opts.maxConnections);
  rlimit nofile{};
  if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY) {
    // With a limit of 1024, 20 descriptors open and a reserve of 64, usable is 940, so a
    // configured 5000 becomes 940. The bound of 1 << 30 keeps the conversion to int in range, and
    // usable may go negative, which the next line lifts to 1.
    const int usable = static_cast<int>(std::min<rlim_t>(nofile.rlim_cur, 1 << 30)) - OpenDescriptors() -
                       std::max(16, ctx.opts.descriptorReserve);
    cap = std::max(1, std::min(cap, usable));
  }
  ctx.admission.SetCap(cap);
  // Read back from the socket, since a configured port 0 lets the system choose one.
  m.port = m.acceptor->local_endpoint(ec).port();
  if (m.metricsAcceptor) m.metricsPort = m.metricsAcceptor->local_endpoint(ec).port();
  m.tick = std::make_unique<net::steady_timer>(ioc0);
  m.retry = std::make_unique<net::steady_timer>(ioc0);
  m.metricsRetry = std::make_unique<net::steady_timer>(ioc0);
  // The guards come before the threads, or run() could find no work and return at once.
  for (auto& sh : ctx.shards) m.guards.push_back(net::make_work_guard(sh->ioc));
  for (auto& sh : ctx.shards) {
    Shard* s = sh.get();
    s->thread = std::thread([s] {
      // Set before run(), so that every handler on this thread finds its shard already in place.
      Shard::SetCurrent(s);
      s->ioc.run();
    });
  }
  for (auto& sh : ctx.shards)
    net::post(sh->ioc, [s = sh.get(), idle = std::chrono::milliseconds(ctx.opts.idleTimeoutMs)] { s->StartSweep(idle); });
  // The first accepts and the tick start on shard 0's own thread, where their handlers run, so the
  // acceptors, timers and nextShard are used from one thread.
  net::post(ioc0, [&m] {
    m.DoAccept(*m.acceptor, Listener::Game);
    if (m.metricsAcceptor) m.DoAccept(*m.metricsAcceptor, Listener::Metrics);
    m.ArmTick();
  });
  m.started = true;
  // The callback refers to ctx, so the cluster has to be stopped before the context goes away;
  // Stop does that. It is given the port really bound, not the one configured.
  if (ctx.opts.cluster) ctx.opts.cluster->Start(ctx.logger, [&ctx] { return ctx.directory.ClusterRooms(); }, m.port);
  ctx.log.info("listening on {} ({}{} threads, at most {} sockets and files sent at once, {} from one address)",
               ctx.opts.listen.substr(0, ctx.opts.listen.rfind(':')) + ":" + std::to_string(m.port),
               m.tls ? "TLS, " : "", threads, cap, ctx.opts.maxPerAddress);
  if (m.metricsAcceptor)
    ctx.log.info("/metrics on {}", ctx.opts.metricsListen.substr(0, ctx.opts.metricsListen.rfind(':')) + ":" +
                                       std::to_string(m.metricsPort));
  return true;
}

uint16_t RoomServer::Port() const { return impl_->port; }
uint16_t RoomServer::MetricsPort() const { return impl_->metricsPort; }

// Does nothing before a successful Start or on a second call, so the destructor can call it
// regardless. It must not run on a shard's thread, because it joins them all.
void RoomServer::Stop() {
  Impl& m = *impl_;
  if (!m.started || m.stopped) return;
  m.stopped = true;
  ServerContext& ctx = *m.ctx;
  // Set first, so that connections already posted are dropped in Begin and the tick does not set
  // itself again.
  ctx.stopping.store(true);
  ctx.directory.SetStopping();
  // Posted rather than done here, because acceptors and timers must not be touched while shard 0's
  // thread may be using them.
  net::post(ctx.shards[0]->ioc, [&m] {
    beast::error_code ig;
    m.acceptor->close(ig);
    if (m.metricsAcceptor) m.metricsAcceptor->close(ig);
    m.tick->cancel();
    m.retry->cancel();
    m.metricsRetry->cancel();
  });
  for (auto& sh : ctx.shards) {
    Shard* s = sh.get();
    // Each shard walks its own sessions on its own thread; the entries are weak, and those already
    // gone are skipped.
    net::post(s->ioc, [s] {
      for (auto& [id, w] : s->sessions)
        if (auto x = w.lock()) x->CloseGoingAway();
    });
  }
  // Give the close handshakes a moment; a peer that does not answer is cut.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx.opts.stopGraceMs);
  // Checked every 5 ms, so the wait ends soon after the last connection does and lasts no longer
  // than about stopGraceMs.
  while (ctx.gauges.connections.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  m.guards.clear();
  // stop() makes run() return without running the handlers still queued, so the joins below do not
  // wait for connections left open.
  for (auto& sh : ctx.shards) sh->ioc.stop();
  for (auto& sh : ctx.shards)
    if (sh->thread.joinable()) sh->thread.join();
  // This node's entries leave the shared directory with it.
  if (ctx.opts.cluster) ctx.opts.cluster->Stop();
  // Cleared only now that no shard thread is left to use the rooms.
  ctx.directory.Clear();
  ctx.log.info("stopped");
  ctx.log.flush();
}

MetricsSnapshot ServerContext::Snapshot() const {
  std::vector<const ShardCounters*> counters;
  for (auto& sh : shards) counters.push_back(&sh->counters);
  // The shards' counters are added up here, while the socket, file and eviction figures come
  // straight from admission.
  MetricsSnapshot s = Sum(gauges, counters);
  s.sockets = admission.Sockets();
  s.files = admission.Files();
  s.descriptorCap = admission.Cap();
  s.evicted = admission.Evicted();
  s.logDropped = logPool ? logPool->overrun_counter() : 0;
  return s;
}

ServerStats RoomServer::Stats() const {
  const MetricsSnapshot s = impl_->ctx->Snapshot();
  ServerStats out;
  // The gauges are signed, so they are held at 0 before the cast: -1 would otherwise turn into
  // 18446744073709551615.
  out.connections = static_cast<uint64_t>(std::max<int64_t>(0, s.connections));
  out.rooms = static_cast<uint64_t>(std::max<int64_t>(0, s.rooms));
  out.framesIn = s.framesIn;
  out.framesOut = s.framesOut;
  out.bytesIn = s.bytesIn;
  out.bytesOut = s.bytesOut;
  out.refused = s.refused;
  out.slowDisconnects = s.slowDisconnects;
  // The snapshot keeps dropped calls in several counts; the statistics give their sum.
  for (uint64_t n : s.refereeDropped) out.refereeDropped += n;
  out.refereeExpelled = s.refereeExpelled;
  return out;
}

std::string RoomServer::MetricsText() const { return impl_->ctx->Metrics(); }

std::shared_ptr<spdlog::logger> RoomServer::Logger() const { return impl_->ctx->logger; }

}  // namespace lf::rooms
