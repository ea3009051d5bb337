// The connection's first steps and its WebSocket, for a plain or a TLS stream:
//   Detect   - (TLS configured) is this a TLS hello or plain HTTP?
//   HttpPhase- reads one HTTP request: a WebSocket upgrade becomes a WsSession,
//              GET /healthz and GET /metrics are answered, anything else 404.
//   WsSession- the Session's transport: one read always pending, one write in
//              flight, heartbeat pings by the stream's idle timeout.
// Internal to RoomServer.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "server/ProcessMetrics.h"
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
class WsSession final : public Session {
 public:
  WsSession(ServerContext& ctx, int shardIndex, Next&& next) : Session(ctx, shardIndex), ws_(std::move(next)) {}

  void Start(http::request<http::empty_body> req) {
    ctx_.shards[shard]->sessions.insert(this);
    ctx_.gauges.connections.fetch_add(1, std::memory_order_relaxed);
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::milliseconds(ctx_.opts.handshakeTimeoutMs);
    t.idle_timeout = std::chrono::milliseconds(ctx_.opts.idleTimeoutMs);
    t.keep_alive_pings = true;  // a ping at half the idle time; no answer by the end closes
    ws_.set_option(t);
    ws_.read_message_max(limit::kFrameBytes);
    ws_.auto_fragment(false);
    ws_.binary(true);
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
    DoRead();
  }

  void DoRead() {
    ws_.async_read(buf_, [self = Self()](beast::error_code ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(beast::error_code ec, size_t) {
    if (ec) {
      if (ec == websocket::error::message_too_big) {
        counters_.Add(counters_.refused, 1);
        ctx_.log.info("session {}: a message over {} bytes; closed with 1009", id, limit::kFrameBytes);
      } else if (ec != websocket::error::closed && ec != net::error::operation_aborted) {
        ctx_.log.debug("session {}: {}", id, ec.message());
      }
      Finished();
      return;
    }
    if (!ws_.got_binary()) {
      counters_.Add(counters_.refused, 1);
      buf_.consume(buf_.size());
      CloseWith(1003, "binary messages only");
      return;
    }
    auto d = buf_.cdata();
    OnMessage(static_cast<const uint8_t*>(d.data()), d.size());
    buf_.consume(buf_.size());
    if (!closing_ && !finished_) DoRead();
  }

  void StartWrite(const void* data, size_t size) override {
    ws_.async_write(net::buffer(data, size), [self = Self()](beast::error_code ec, size_t) { self->WriteDone(!ec); });
  }

  void CloseWith(uint16_t code, const char* reason) override {
    if (closing_ || finished_) return;
    closing_ = true;
    ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), [self = Self()](beast::error_code) { self->Finished(); });
  }

  void Abort() override {
    beast::error_code ec;
    tcp::socket& s = LowestSocket(ws_.next_layer());
    s.shutdown(tcp::socket::shutdown_both, ec);
    s.close(ec);
  }

  websocket::stream<Next, false> ws_;
  beast::flat_buffer buf_;
};

template <class Next>
class HttpPhase : public std::enable_shared_from_this<HttpPhase<Next>> {
 public:
  HttpPhase(ServerContext& ctx, int shardIndex, Next&& next, beast::flat_buffer&& buf, bool wsAllowed)
      : ctx_(ctx), shard_(shardIndex), stream_(std::move(next)), buf_(std::move(buf)), wsAllowed_(wsAllowed),
        timer_(ctx.shards[shardIndex]->ioc) {}

  void Run() {
    auto self = this->shared_from_this();
    timer_.expires_after(std::chrono::milliseconds(ctx_.opts.handshakeTimeoutMs));
    timer_.async_wait([self](beast::error_code ec) {
      if (ec) return;
      beast::error_code ig;
      LowestSocket(self->stream_).close(ig);
    });
    parser_.emplace();
    parser_->header_limit(8192);
    parser_->body_limit(0);
    http::async_read(stream_, buf_, *parser_, [self](beast::error_code ec, size_t) { self->OnRequest(ec); });
  }

 private:
  void OnRequest(beast::error_code ec) {
    timer_.cancel();
    if (ec) return;  // gone or not HTTP: nothing to answer
    auto& req = parser_->get();
    if (websocket::is_upgrade(req)) {
      if (!wsAllowed_) return Respond(http::status::forbidden, "this server speaks wss:// only\n", "text/plain");
      if (ctx_.stopping.load() ||
          ctx_.gauges.connections.load(std::memory_order_relaxed) >= ctx_.opts.maxConnections)
        return Respond(http::status::service_unavailable, "full\n", "text/plain");
      auto s = std::make_shared<WsSession<Next>>(ctx_, shard_, std::move(stream_));
      s->Start(parser_->release());
      return;
    }
    const std::string_view target(req.target().data(), req.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return Respond(http::status::method_not_allowed, "GET only\n", "text/plain");
    if (path == "/healthz") return Respond(http::status::ok, ctx_.stopping.load() ? "stopping\n" : "ok\n", "text/plain");
    if (path == "/metrics") {
      std::vector<const ShardCounters*> counters;
      for (auto& sh : ctx_.shards) counters.push_back(&sh->counters);
      return Respond(http::status::ok, PrometheusText(Sum(ctx_.gauges, counters)) + ProcessMetricsText(),
                     "text/plain; version=0.0.4");
    }
    Respond(http::status::not_found, "not found\n", "text/plain");
  }

  void Respond(http::status status, std::string body, const char* type) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::server, "linefront-rooms");
    res->set(http::field::content_type, type);
    res->set(http::field::connection, "close");
    res->keep_alive(false);
    res->body() = std::move(body);
    res->prepare_payload();
    auto self = this->shared_from_this();
    http::async_write(stream_, *res, [self, res](beast::error_code, size_t) {
      beast::error_code ig;
      LowestSocket(self->stream_).shutdown(tcp::socket::shutdown_send, ig);
      LowestSocket(self->stream_).close(ig);
    });
  }

  ServerContext& ctx_;
  int shard_;
  Next stream_;
  beast::flat_buffer buf_;
  bool wsAllowed_;
  net::steady_timer timer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace lf::rooms
