// The connection's first steps and its WebSocket, for a plain or a TLS stream:
//   Detect   - (TLS configured) is this a TLS hello or plain HTTP?
//   HttpPhase- reads one HTTP request: Route() decides what it gets (a
//              WebSocket upgrade on the game path becomes a WsSession,
//              /healthz and /metrics are answered, with --web the folder's
//              files (StaticFiles), anything else 404).
//   Metered  - the stream under the WebSocket: every byte read is charged to
//              the session's byte budget (frame headers, control frames and
//              empty fragments included).
//   WsSession- the Session's transport over TLS: one read always pending, one
//              write in flight, heartbeat pings and the idle close by its
//              shard's sweep. A plain connection's is PlainWsSession (PlainWs.h).
// Every phase holds the socket's admission Ticket and tells it how to drop
// the socket when it is evicted.
// Internal to RoomServer.cpp.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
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

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& b, Handler&& h) {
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

  void Start(http::request<http::empty_body> req) {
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
      if constexpr (std::is_same_v<Next, PlainStream>) {
        auto s = std::make_shared<PlainWsSession>(ctx_, shard_, std::move(stream_), std::move(ticket_));
        s->Start(parser_->release());
      } else {
        auto s = std::make_shared<WsSession<Next>>(ctx_, shard_, std::move(stream_), std::move(ticket_));
        s->Start(parser_->release());
      }
      return;
    }
    // The web copy of the game, where its WebSocket can be reached (not plain HTTP beside wss://).
    if (port_ == Listener::Game && ctx_.web.IsOpen() && wsAllowed_ && path != "/healthz" && path != "/metrics")
      return ServeStatic(req);
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return Respond(http::status::method_not_allowed, "GET only\n", "text/plain");
    if (path == "/healthz") return Respond(http::status::ok, ctx_.stopping.load() ? "stopping\n" : "ok\n", "text/plain");
    if (path == "/metrics" && metricsHere) return Respond(http::status::ok, ctx_.Metrics(), "text/plain; version=0.0.4");
    Respond(http::status::not_found, "not found\n", "text/plain");
  }

  // An upgrade through our front door: from here on the socket counts under
  // the player's address the door appended. False (answered) when it names
  // none, or that address already holds its share.
  bool CountUnderPlayer(const http::request<http::empty_body>& req) {
    std::vector<std::string_view> fields;
    const auto [first, last] = req.equal_range("X-Forwarded-For");
    for (auto it = first; it != last; ++it) fields.emplace_back(it->value().data(), it->value().size());
    std::string why;
    const auto client = TrustedProxies::Forwarded(fields, why);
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
                                   field(http::field::accept_encoding), field(http::field::if_none_match));
    if (r.status >= 400 && r.status != 404) ctx_.log.info("web: {} refused with {}", method, r.status);
    if (r.fd >= 0) {
      // A file: streamed from the descriptor that was checked, a buffer at a time.
      auto res = std::make_shared<http::response<http::file_body>>(http::status::ok, 11);
      beast::error_code ec;
      beast::file f;
      f.native_handle(r.ReleaseFd());
      res->body().reset(std::move(f), ec);
      if (ec) return Respond(http::status::forbidden, "file cannot be read\n", "text/plain");
      StaticHeaders(*res, r);
      res->content_length(r.contentLength);
      auto self = this->shared_from_this();
      // A reader that stalls does not keep its socket and the file for good.
      timer_.expires_after(std::chrono::seconds(kStaticWriteSeconds));
      timer_.async_wait([self](beast::error_code e) {
        if (e) return;
        beast::error_code ig;
        LowestSocket(self->stream_).close(ig);
      });
      http::async_write(stream_, *res, [self, res](beast::error_code, size_t) {
        self->timer_.cancel();
        beast::error_code ig;
        LowestSocket(self->stream_).shutdown(tcp::socket::shutdown_send, ig);
        LowestSocket(self->stream_).close(ig);
      });
      return;
    }
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), 11);
    StaticHeaders(*res, r);
    res->body() = std::move(r.body);
    if (r.status != 304) res->content_length(r.contentLength);
    Write(std::move(res));
  }

  static constexpr int kStaticWriteSeconds = 120;  // the longest one file may take to send

  template <class Body>
  static void StaticHeaders(http::response<Body>& res, const StaticReply& r) {
    res.set(http::field::server, "linefront-rooms");
    res.set(http::field::content_type, r.contentType);
    res.set("X-Content-Type-Options", "nosniff");
    if (!r.contentEncoding.empty()) res.set(http::field::content_encoding, r.contentEncoding);
    if (!r.cacheControl.empty()) res.set(http::field::cache_control, r.cacheControl);
    if (!r.etag.empty()) res.set(http::field::etag, r.etag);
    if (!r.allow.empty()) res.set(http::field::allow, r.allow);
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
};

}  // namespace lf::rooms
