// The connection's first steps and its WebSocket, for a plain or a TLS stream:
//   Detect   - (TLS configured) is this a TLS hello or plain HTTP?
//   HttpPhase- reads one HTTP request: Route() decides what it gets (a
//              WebSocket upgrade on the game path becomes a WsSession,
//              /healthz and /metrics are answered (/metrics on the game
//              port to this machine only, unless --metrics-public), with
//              --web the folder's files (StaticFiles), anything else 404.
//              A file is sent a piece at a time under a deadline for each
//              piece, holding a descriptor of the Ticket's (TakeFile); what
//              came behind an upgrade request goes on to the WebSocket.
//   Metered  - the stream under the WebSocket: every byte read is charged to
//              the session's byte budget (frame headers, control frames and
//              empty fragments included); it reads first what came behind
//              the upgrade request.
//   WsSession- the Session's transport over TLS: one read always pending, one
//              write in flight, heartbeat pings and the idle close by its
//              shard's sweep. A plain connection's is PlainWsSession (PlainWs.h).
// Every phase holds the socket's admission Ticket and tells it how to drop
// the socket when it is evicted.
// Internal to RoomServer.cpp.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "server/Admission.h"
#include "server/NameHash.h"
#include "server/PlainWs.h"
#include "server/ServerContext.h"
#include "server/Session.h"

namespace lf::rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

using PlainStream = tcp::socket;
using TlsStream = net::ssl::stream<tcp::socket>;

inline tcp::socket& LowestSocket(PlainStream& s) { return s; }
inline tcp::socket& LowestSocket(TlsStream& s) { return s.next_layer(); }

template <class Next>
class Metered {
 public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;
  Metered(Next&& next, ByteBudget& budget) : next_(std::move(next)), budget_(&budget) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() noexcept { return next_.get_executor(); }

  // Bytes that came behind the upgrade request: read before anything new.
  void SetAhead(std::string bytes) { ahead_ = std::move(bytes); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& b, Handler&& h) {
    if (!ahead_.empty()) {
      const size_t n = net::buffer_copy(b, net::buffer(ahead_));
      ahead_.erase(0, n);
      beast::error_code ec;
      if (!budget_->Take(n)) ec = net::error::connection_aborted;
      net::post(next_.get_executor(), beast::bind_front_handler(std::forward<Handler>(h), ec, n));
      return;
    }
    next_.async_read_some(b, net::bind_executor(next_.get_executor(),
                                                [h = std::forward<Handler>(h), budget = budget_](beast::error_code ec, size_t n) mutable {
                                                  // Over the budget: the read fails, the session ends.
                                                  if (!ec && !budget->Take(n)) ec = net::error::connection_aborted;
                                                  h(ec, n);
                                                }));
  }
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& b, Handler&& h) {
    next_.async_write_some(b, std::forward<Handler>(h));
  }

 private:
  Next next_;
  ByteBudget* budget_;
  std::string ahead_;
};

template <class Next>
tcp::socket& LowestSocket(Metered<Next>& s) { return LowestSocket(s.next_layer()); }

inline void teardown(beast::role_type r, Metered<PlainStream>& s, beast::error_code& ec) {
  websocket::teardown(r, s.next_layer(), ec);
}
template <class Handler>
void async_teardown(beast::role_type r, Metered<PlainStream>& s, Handler&& h) {
  websocket::async_teardown(r, s.next_layer(), std::forward<Handler>(h));
}
inline void teardown(beast::role_type r, Metered<TlsStream>& s, beast::error_code& ec) {
  beast::teardown(r, s.next_layer(), ec);
}
template <class Handler>
void async_teardown(beast::role_type r, Metered<TlsStream>& s, Handler&& h) {
  beast::async_teardown(r, s.next_layer(), std::forward<Handler>(h));
}

template <class Next>
class WsSession final : public Session {
 public:
  WsSession(ServerContext& ctx, int shardIndex, Next&& next, std::shared_ptr<Ticket> ticket)
      : Session(ctx, shardIndex, std::move(ticket)), ws_(std::move(next), bytes_) {}

  // `ahead`: what the client sent right behind the upgrade request.
  void Start(http::request<http::empty_body> req, std::string ahead = {}) {
    ws_.next_layer().SetAhead(std::move(ahead));
    ctx_.shards[shard]->sessions.emplace(id, weak_from_this());
    ctx_.gauges.connections.fetch_add(1, std::memory_order_relaxed);
    if (ticket_) {
      ticket_->OnEvict([w = weak_from_this()] {
        if (auto self = w.lock()) static_cast<WsSession&>(*self).Evicted();
      });
    }
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::milliseconds(ctx_.opts.handshakeTimeoutMs);
    // Silence is the shard's sweep's to watch (Silence below): the stream's own
    // idle timer would be re-armed on every read.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    // Our name, not the library's and its version.
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "linefront-rooms"); }));
    ws_.read_message_max(limit::kFrameBytes);
    ws_.auto_fragment(false);
    ws_.binary(true);
    // Pings and pongs cost a message each, like everything else a client sends.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      Heard();
      if (kind != websocket::frame_type::close && !finished_ && !TakeToken()) OverTheRate();
    });
    ArmDeadline(ctx_.opts.helloTimeoutMs, "no hello in time");
    ws_.async_accept(req, [self = Self()](beast::error_code ec) { self->OnAccept(ec); });
  }

 private:
  std::shared_ptr<WsSession> Self() { return std::static_pointer_cast<WsSession>(shared_from_this()); }

  void OnAccept(beast::error_code ec) {
    if (ec) {
      ctx_.log.debug("session {}: WebSocket accept failed: {}", id, ec.message());
      Finished();
      return;
    }
    open_ = true;
    Heard();
    DoRead();
  }

  void DoRead() {
    ws_.async_read(buf_, [self = Self()](beast::error_code ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(beast::error_code ec, size_t) {
    if (finished_) return;
    if (ec) {
      if (bytes_.over) {
        counters_.Add(counters_.rateCloses, 1);
        ctx_.log.warn("session {}: over {} bytes a second; disconnected", id, ctx_.opts.bytesPerSecond);
        Terminate();
        return;
      }
      if (ec == websocket::error::message_too_big) {
        counters_.Add(counters_.refused, 1);
        ctx_.log.info("session {}: a message over {} bytes; closed with 1009", id, limit::kFrameBytes);
      } else if (ec != websocket::error::closed && ec != net::error::operation_aborted) {
        ctx_.log.debug("session {}: {}", id, ec.message());
      }
      peerClosed_ = ec == websocket::error::closed;
      Finished();
      return;
    }
    if (!ws_.got_binary()) {
      counters_.Add(counters_.refused, 1);
      buf_.consume(buf_.size());
      CloseWith(1003, "binary messages only");
      return;
    }
    Heard();
    auto d = buf_.cdata();
    OnMessage(static_cast<const uint8_t*>(d.data()), d.size());
    buf_.consume(buf_.size());
    if (!closing_ && !finished_) DoRead();
  }

  bool StartWrite(const void*, size_t, const void* data, size_t size) override {
    // Control frames are the stream's own here: nothing comes framed.
    ws_.async_write(net::buffer(data, size), [self = Self()](beast::error_code ec, size_t) { self->WriteDone(!ec); });
    return false;
  }

  void CloseWith(uint16_t code, const char* reason) override {
    if (closing_ || finished_) return;
    closing_ = true;
    ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), [self = Self()](beast::error_code) { self->Finished(); });
  }

  void Silence(std::chrono::steady_clock::duration silent, std::chrono::milliseconds idle,
               std::chrono::milliseconds every) override {
    if (!open_ || finished_) return;
    if (silent >= idle + every) {
      ctx_.log.debug("session {}: silent for {} ms; closed", id, idle.count());
      Terminate();
      return;
    }
    // No ping into a close handshake; an unanswered close is still cut above.
    if (silent >= idle / 2 && !pinged_ && !closing_) {
      pinged_ = true;
      ws_.async_ping({}, [self = Self()](beast::error_code) {});
    }
  }

  void DiscardUnread() override { DiscardUnreadBytes(LowestSocket(ws_.next_layer()).native_handle()); }

  void Abort() override {
    beast::error_code ec;
    tcp::socket& s = LowestSocket(ws_.next_layer());
    s.shutdown(tcp::socket::shutdown_both, ec);
    s.close(ec);
  }

  void Evicted() {
    if (finished_) return;
    ctx_.log.debug("session {}: not in a room at the server's connection cap; closed to make way", id);
    Terminate();
  }

  websocket::stream<Metered<Next>, false> ws_;
  beast::flat_buffer buf_;
  bool open_ = false;  // accepted: the sweep watches it from here on
};

// Which port a request came in on: the game's, or the one kept for /metrics.
enum class Listener { Game, Metrics };

template <class Next>
class HttpPhase : public std::enable_shared_from_this<HttpPhase<Next>> {
 public:
  HttpPhase(ServerContext& ctx, int shardIndex, Next&& next, beast::flat_buffer&& buf, bool wsAllowed,
            std::shared_ptr<Ticket> ticket, Listener port = Listener::Game)
      : ctx_(ctx), shard_(shardIndex), stream_(std::move(next)), buf_(std::move(buf)), wsAllowed_(wsAllowed),
        ticket_(std::move(ticket)), port_(port), timer_(ctx.shards[shardIndex]->ioc) {}
  ~HttpPhase() { EndFile(); }

  void Run() {
    auto self = this->shared_from_this();
    if (ticket_) {
      ticket_->OnEvict([w = this->weak_from_this()] {
        if (auto s = w.lock()) s->Drop();
      });
    }
    timer_.expires_after(std::chrono::milliseconds(ctx_.opts.handshakeTimeoutMs));
    timer_.async_wait([self](beast::error_code ec) {
      if (ec) return;
      self->Drop();
    });
    parser_.emplace();
    parser_->header_limit(8192);
    parser_->body_limit(0);
    http::async_read(stream_, buf_, *parser_, [self](beast::error_code ec, size_t) { self->OnRequest(ec); });
  }

 private:
  void Drop() {
    beast::error_code ig;
    LowestSocket(stream_).close(ig);
  }

  void OnRequest(beast::error_code ec) {
    timer_.cancel();
    if (ec) return;  // gone or not HTTP: nothing to answer
    Route(parser_->get());
  }

  // Every HTTP route of the server, in one place.
  void Route(const http::request<http::empty_body>& req) {
    const std::string_view target(req.target().data(), req.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    const bool metricsHere = port_ == Listener::Metrics || ctx_.opts.metricsListen.empty();
    if (websocket::is_upgrade(req)) {
      if (port_ != Listener::Game || path != ctx_.opts.wsPath) return Respond(http::status::not_found, "not found\n", "text/plain");
      if (!wsAllowed_) return Respond(http::status::forbidden, "this server speaks wss:// only\n", "text/plain");
      if (!OriginAllowed(req)) {
        ctx_.log.info("upgrade refused: Origin {} is not allowed", Printable(std::string_view(req[http::field::origin].data(), req[http::field::origin].size())));
        return Respond(http::status::forbidden, "origin not allowed\n", "text/plain");
      }
      if (ctx_.stopping.load()) return Respond(http::status::service_unavailable, "stopping\n", "text/plain");
      if (ticket_ && ticket_->ThroughProxy() && !CountUnderPlayer(req)) return;
      // What came behind the request in the same reads is the first of the WebSocket's bytes.
      const auto early = buf_.cdata();
      std::string ahead(static_cast<const char*>(early.data()), early.size());
      buf_.consume(buf_.size());
      // Through our front door: where the client thinks it is (a seat goes
      // to the node's own address when that is elsewhere).
      std::string doorHost;
      bool doorTls = false;
      if (ticket_ && ticket_->ThroughProxy()) {
        doorHost = std::string(req[http::field::host]);
        doorTls = beast::iequals(req["X-Forwarded-Proto"], "https");
      }
      if constexpr (std::is_same_v<Next, PlainStream>) {
        auto s = std::make_shared<PlainWsSession>(ctx_, shard_, std::move(stream_), std::move(ticket_));
        s->m.doorHost = std::move(doorHost);
        s->m.doorTls = doorTls;
        s->Start(parser_->release(), std::move(ahead));
      } else {
        auto s = std::make_shared<WsSession<Next>>(ctx_, shard_, std::move(stream_), std::move(ticket_));
        s->m.doorHost = std::move(doorHost);
        s->m.doorTls = doorTls;
        s->Start(parser_->release(), std::move(ahead));
      }
      return;
    }
    // The web copy of the game, where its WebSocket can be reached (not plain HTTP beside wss://).
    if (port_ == Listener::Game && ctx_.web.IsOpen() && wsAllowed_ && path != "/healthz" && path != "/metrics")
      return ServeStatic(req);
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return Respond(http::status::method_not_allowed, "GET only\n", "text/plain");
    if (path == "/healthz") return Respond(http::status::ok, ctx_.stopping.load() ? "stopping\n" : "ok\n", "text/plain");
    if (path == "/metrics" && metricsHere) {
      const bool remote = port_ == Listener::Game && !FromLoopback(req);
      if (remote && !ctx_.opts.metricsPublic) {
        ctx_.gauges.metricsRefused.fetch_add(1, std::memory_order_relaxed);
        return Respond(http::status::not_found, "not found\n", "text/plain");
      }
      return Respond(http::status::ok, ctx_.Metrics(remote), "text/plain; version=0.0.4");
    }
    Respond(http::status::not_found, "not found\n", "text/plain");
  }

  // Asked from this machine: the peer is a loopback address, and when it is
  // our front door passing a request on (X-Forwarded-For), the player it names
  // is too. The door's own request names nobody: it is the door's machine's.
  bool FromLoopback(const http::request<http::empty_body>& req) {
    beast::error_code ec;
    const auto peer = LowestSocket(stream_).remote_endpoint(ec);
    if (ec) return false;
    auto loopback = [](const net::ip::address& a) {
      return a.is_loopback() || (a.is_v6() && a.to_v6().is_v4_mapped() &&
                                 net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).is_loopback());
    };
    if (!loopback(peer.address())) return false;
    if (!ticket_ || !ticket_->ThroughProxy() || req.find("X-Forwarded-For") == req.end()) return true;
    std::string why;
    const auto client = ForwardedClient(req, why);
    return client && loopback(*client);
  }

  // The player our front door names (the last X-Forwarded-For entry); none, with why.
  static std::optional<net::ip::address> ForwardedClient(const http::request<http::empty_body>& req, std::string& why) {
    std::vector<std::string_view> fields;
    const auto [first, last] = req.equal_range("X-Forwarded-For");
    for (auto it = first; it != last; ++it) fields.emplace_back(it->value().data(), it->value().size());
    return TrustedProxies::Forwarded(fields, why);
  }

  // An upgrade through our front door: from here on the socket counts under
  // the player's address the door appended. False (answered) when it names
  // none, or that address already holds its share.
  bool CountUnderPlayer(const http::request<http::empty_body>& req) {
    std::string why;
    const auto client = ForwardedClient(req, why);
    if (!client) {
      ctx_.gauges.forwardRefused.fetch_add(1, std::memory_order_relaxed);
      ctx_.log.warn("upgrade through the trusted proxy {} refused: {}", ticket_->Address(), why);
      Respond(http::status::bad_request, "the front door named no client\n", "text/plain");
      return false;
    }
    if (ctx_.admission.Readdress(*ticket_, *client) != Admission::Verdict::Admitted) {
      ctx_.gauges.refusedAddressFull.fetch_add(1, std::memory_order_relaxed);
      Respond(http::status::service_unavailable, "too many connections from this address\n", "text/plain");
      return false;
    }
    return true;
  }

  void ServeStatic(const http::request<http::empty_body>& req) {
    const auto field = [&](http::field f) {
      auto it = req.find(f);
      return it == req.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
    };
    const std::string_view method(req.method_string().data(), req.method_string().size());
    StaticReply r = ctx_.web.Serve(method, std::string_view(req.target().data(), req.target().size()),
                                   field(http::field::accept_encoding), field(http::field::if_none_match),
                                   field(http::field::range), field(http::field::if_range));
    if (r.status >= 400 && r.status != 404) ctx_.log.info("web: {} refused with {}", method, r.status);
    const std::string policy = StaticFiles::PagePolicy(r, field(http::field::host));
    if (r.fd >= 0 && ticket_ && !ticket_->TakeFile()) {
      // The file would be one descriptor more than this address or the server may hold.
      ctx_.gauges.refusedFiles.fetch_add(1, std::memory_order_relaxed);
      return Respond(http::status::service_unavailable, "busy, try again\n", "text/plain");
    }
    http::response<http::empty_body> head(static_cast<http::status>(r.status), 11);
    StaticHeaders(head, r, policy);
    if (r.status != 304) head.content_length(r.contentLength);
    std::ostringstream text;
    text << head.base();
    out_ = text.str();
    if (r.fd < 0) {
      out_ += r.body;
      return SendOut();
    }
    // A file: streamed from the descriptor that was checked, a piece at a time.
    fileFd_ = r.ReleaseFd();
    fileAt_ = r.offset;
    fileLeft_ = r.contentLength;
    fileEnd_ = std::chrono::steady_clock::now() + std::chrono::seconds(kStaticWriteSeconds);
    SendOut();
  }

  static constexpr int kStaticWriteSeconds = 120;  // the longest one file may take to send
  static constexpr size_t kStaticPieceBytes = 64 * 1024;

  // Writes out_, then the file's next piece, until all is sent. A reader that
  // takes no piece for the idle time, or too long for the whole, is cut.
  void SendOut() {
    const auto stall = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx_.opts.idleTimeoutMs);
    timer_.expires_at(fileFd_ >= 0 ? std::min(fileEnd_, stall) : stall);
    auto self = this->shared_from_this();
    timer_.async_wait([self](beast::error_code e) {
      if (!e) self->Drop();
    });
    net::async_write(stream_, net::buffer(out_), [self](beast::error_code ec, size_t) {
      self->timer_.cancel();
      if (!ec && self->fileFd_ >= 0 && self->fileLeft_ > 0 && self->NextPiece()) return self->SendOut();
      self->EndFile();
      beast::error_code ig;
      LowestSocket(self->stream_).shutdown(tcp::socket::shutdown_send, ig);
      LowestSocket(self->stream_).close(ig);
    });
  }

  // The file's next piece into out_; false when the file cannot be read.
  bool NextPiece() {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(fileLeft_, kStaticPieceBytes));
    out_.resize(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t k = ::pread(fileFd_, out_.data() + got, n - got, static_cast<off_t>(fileAt_ + got));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        ctx_.log.warn("web: a file being sent could not be read to its end");
        return false;
      }
      got += static_cast<size_t>(k);
    }
    fileAt_ += n;
    fileLeft_ -= n;
    return true;
  }

  void EndFile() {
    if (fileFd_ < 0) return;
    ::close(fileFd_);
    fileFd_ = -1;
    if (ticket_) ticket_->DropFile();
  }

  template <class Body>
  void StaticHeaders(http::response<Body>& res, const StaticReply& r, const std::string& policy) const {
    res.set(http::field::server, "linefront-rooms");
    res.set(http::field::content_type, r.contentType);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", policy);
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    if constexpr (std::is_same_v<Next, TlsStream>) res.set("Strict-Transport-Security", "max-age=31536000");
    if (!r.contentEncoding.empty()) res.set(http::field::content_encoding, r.contentEncoding);
    if (!r.cacheControl.empty()) res.set(http::field::cache_control, r.cacheControl);
    if (!r.etag.empty()) res.set(http::field::etag, r.etag);
    if (!r.allow.empty()) res.set(http::field::allow, r.allow);
    if (r.ranges) res.set(http::field::accept_ranges, "bytes");
    if (!r.contentRange.empty()) res.set(http::field::content_range, r.contentRange);
    if (r.varyEncoding) res.set(http::field::vary, "Accept-Encoding");
    res.set(http::field::connection, "close");
    res.keep_alive(false);
  }

  void Write(std::shared_ptr<http::response<http::string_body>> res) {
    auto self = this->shared_from_this();
    http::async_write(stream_, *res, [self, res](beast::error_code, size_t) {
      beast::error_code ig;
      LowestSocket(self->stream_).shutdown(tcp::socket::shutdown_send, ig);
      LowestSocket(self->stream_).close(ig);
    });
  }

  // No Origin (not a browser) passes; a browser's must be on the list when there is one.
  // With --web, the page this server serves (its own origin: this scheme and Host) always passes.
  bool OriginAllowed(const http::request<http::empty_body>& req) const {
    const auto& allowed = ctx_.opts.allowOrigins;
    if (allowed.empty()) return true;
    auto it = req.find(http::field::origin);
    if (it == req.end()) return true;
    const std::string_view origin(it->value().data(), it->value().size());
    if (ctx_.web.IsOpen()) {
      auto host = req.find(http::field::host);
      const std::string own = std::string(std::is_same_v<Next, TlsStream> ? "https://" : "http://") +
                              (host == req.end() ? std::string() : std::string(host->value()));
      if (host != req.end() && origin == own) return true;
    }
    return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
  }

  void Respond(http::status status, std::string body, const char* type) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::server, "linefront-rooms");
    res->set(http::field::content_type, type);
    res->set(http::field::connection, "close");
    res->keep_alive(false);
    res->body() = std::move(body);
    res->prepare_payload();
    Write(std::move(res));
  }

  ServerContext& ctx_;
  int shard_;
  Next stream_;
  beast::flat_buffer buf_;
  bool wsAllowed_;
  std::shared_ptr<Ticket> ticket_;
  Listener port_;
  net::steady_timer timer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  // A static reply on its way: its bytes, and the file it comes from.
  std::string out_;
  int fileFd_ = -1;
  uint64_t fileAt_ = 0, fileLeft_ = 0;
  std::chrono::steady_clock::time_point fileEnd_{};
};

}  // namespace lf::rooms
