// WsLink: one WebSocket connection of the client, plain or TLS, on the
// client's own io_context (run only by Poll(), so no locks). It connects
// within a deadline, keeps one read pending and one write in flight, and
// gathers queued messages into one WebSocket message of at most the server's
// frame cap. Internal to BeastLinks.cpp.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "platform/net/Link.h"
#include "platform/net/NetRoomService.h"
#include "server/Protocol.h"

namespace lf::netdetail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Gives the TCP socket under either kind of stream, so connecting, socket options and closing need
// only one piece of code in the template.
inline tcp::socket& Lowest(tcp::socket& s) { return s; }
inline tcp::socket& Lowest(net::ssl::stream<tcp::socket>& s) { return s.next_layer(); }

// Every asynchronous handler captures a shared_ptr to the link, so the object outlives its pending
// operations; it must already be owned by a shared_ptr when Start() runs. Control goes from
// Start() through OnResolve, OnConnect and Handshake, then alternates between DoRead and OnRead
// while Flush writes beside it. Failures end in Down().
template <class Next>
class WsLink final : public Link, public std::enable_shared_from_this<WsLink<Next>> {
 public:
  template <class... A>
  WsLink(net::io_context& ioc, LinkOwner* owner, ServerUrl url, const NetOptions& opts, A&&... streamArgs)
      : url_(std::move(url)), opts_(opts), resolver_(ioc), deadline_(ioc), ws_(std::forward<A>(streamArgs)...) {
    owner_ = owner;
  }

  // One deadline covers name lookup, connect, TLS and the upgrade together; it is not restarted
  // between the steps.
  void Start() override {
    auto self = this->shared_from_this();
    deadline_.expires_after(std::chrono::milliseconds(opts_.connectTimeoutMs));
    deadline_.async_wait([self](beast::error_code ec) {
      // Cancelling the timer cannot recall a handler that is already queued, so the flags are
      // tested as well as the error.
      if (ec || self->open_ || self->done_) return;
      // Set before Abort(), so the step that then fails reports "timed out" instead of a
      // cancellation error.
      self->timedOut_ = true;
      self->Abort();
    });
    resolver_.async_resolve(url_.host, std::to_string(url_.port),
                            [self](beast::error_code ec, tcp::resolver::results_type r) { self->OnResolve(ec, r); });
  }

  // A message sent before the link is open waits in queue_ until the handshake handler calls
  // Flush().
  void Send(std::string message) override {
    queue_.push_back(std::move(message));
    Flush();
  }

  // An open link gets a WebSocket closing handshake. A link still connecting, or a second call
  // while closing, cuts the socket at once. Once closing_ is set, Flush() starts no further
  // writes, so messages still queued are not sent.
  void Close() override {
    if (done_) return;
    if (!open_ || closing_) {
      Abort();
      return;
    }
    closing_ = true;
    auto self = this->shared_from_this();
    ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {
      self->Down("closed", false);
      beast::error_code ig;
      Lowest(self->ws_.next_layer()).close(ig);
    });
  }

  // Reports nothing itself: the operation in flight fails, and its handler calls Down().
  void Abort() override {
    beast::error_code ig;
    resolver_.cancel();
    Lowest(ws_.next_layer()).close(ig);
  }

 private:
  void OnResolve(beast::error_code ec, const tcp::resolver::results_type& results) {
    if (ec) return Down(timedOut_ ? "timed out" : "cannot resolve " + url_.host + ": " + ec.message(), false);
    auto self = this->shared_from_this();
    net::async_connect(Lowest(ws_.next_layer()), results,
                       [self](beast::error_code e, const tcp::endpoint&) { self->OnConnect(e); });
  }

  void OnConnect(beast::error_code ec) {
    if (ec) {
      if (timedOut_) return Down("timed out", false);
      // Only a refused connection sets the flag, which tells the owner that nobody listens there
      // rather than that the way is broken.
      return Down(ec.message(), ec == net::error::connection_refused);
    }
    beast::error_code ig;
    Lowest(ws_.next_layer()).set_option(tcp::no_delay(true), ig);
    if constexpr (std::is_same_v<Next, net::ssl::stream<tcp::socket>>) {
      auto& tls = ws_.next_layer();
      // The server name must be in place before the handshake, since a host serving several names
      // picks its certificate by it.
      if (!SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str()))
        return Down("TLS: cannot set the server name", false);
      tls.set_verify_callback(net::ssl::host_name_verification(url_.host));
      auto self = this->shared_from_this();
      tls.async_handshake(net::ssl::stream_base::client, [self](beast::error_code e) {
        if (e) return self->Down(self->timedOut_ ? "timed out" : "TLS: " + e.message(), false);
        self->Handshake();
      });
    } else {
      Handshake();
    }
  }

  void Handshake() {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::milliseconds(opts_.connectTimeoutMs);
    t.idle_timeout = std::chrono::milliseconds(opts_.idleTimeoutMs);
    t.keep_alive_pings = true;
    ws_.set_option(t);
    // 1 << 20 is 1048576 bytes; a larger incoming message fails the read and takes the link down.
    ws_.read_message_max(1u << 20);
    ws_.binary(true);
    const std::string host = url_.host + ":" + std::to_string(url_.port);
    auto self = this->shared_from_this();
    ws_.async_handshake(upgrade_, host, url_.path, [self](beast::error_code ec) {
      if (ec) {
        // A door answers for a node it has no server up for (503): worth telling apart from a blip.
        const unsigned status = self->upgrade_.result_int();
        if (!self->timedOut_ && status >= 200 && status != 101) {
          self->httpStatus_ = static_cast<int>(status);
          return self->Down(fmt::format("WebSocket handshake: {} (HTTP {})", ec.message(), status), false);
        }
        return self->Down(self->timedOut_ ? "timed out" : "WebSocket handshake: " + ec.message(), false);
      }
      // Set before the owner is told, so a Send() from OnLinkOpen() goes out at once, behind
      // anything queued earlier.
      self->open_ = true;
      self->deadline_.cancel();
      if (self->owner_) self->owner_->OnLinkOpen();
      self->DoRead();
      self->Flush();
    });
  }

  void DoRead() {
    auto self = this->shared_from_this();
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      std::string why = ec.message();
      if (ec == websocket::error::closed) {
        const auto& r = ws_.reason();
        // Code 4001 with reason "gone" gives "closed by the server (4001: gone)"; without a reason
        // only the code is shown.
        why = "closed by the server (" + std::to_string(r.code) + (r.reason.empty() ? std::string() : ": " + std::string(r.reason.data(), r.reason.size())) + ")";
        closeCode_ = r.code;
      }
      return Down(why, false);
    }
    auto d = buf_.cdata();
    // The pointer leads into buf_, which is emptied right after the call, so the bytes are valid
    // only during it.
    if (owner_) owner_->OnLinkMessage(static_cast<const uint8_t*>(d.data()), d.size());
    buf_.consume(buf_.size());
    if (!done_) DoRead();
  }

  // Beast allows one write at a time and out_ must stay unchanged until it completes, hence the
  // writing_ test; the completion handler calls Flush() again for what queued up meanwhile.
  void Flush() {
    if (!open_ || closing_ || writing_ || queue_.empty() || done_) return;
    // Gather queued messages, keeping each WebSocket message within the server's cap.
    out_.clear();
    // With a cap of 100 and messages of 60, 30 and 20 bytes, the first two go together as 90 and
    // the third waits for the next write. The empty test lets a single message above the cap go
    // alone, so the loop always takes at least one.
    while (!queue_.empty() && (out_.empty() || out_.size() + queue_.front().size() <= rooms::limit::kFrameBytes)) {
      out_ += queue_.front();
      queue_.pop_front();
    }
    writing_ = true;
    auto self = this->shared_from_this();
    ws_.async_write(net::buffer(out_), [self](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) return self->Down("write: " + ec.message(), false);
      self->Flush();
    });
  }

  // Several handlers can fail for one broken connection; done_ lets only the first reach the
  // owner, whose reason is the one kept. Unsent messages are dropped.
  void Down(const std::string& reason, bool refused) {
    if (done_) return;
    done_ = true;
    deadline_.cancel();
    queue_.clear();
    if (owner_) owner_->OnLinkDown(reason, refused, open_, closeCode_, httpStatus_);
  }

  ServerUrl url_;
  NetOptions opts_;
  tcp::resolver resolver_;
  net::steady_timer deadline_;
  websocket::stream<Next> ws_;
  websocket::response_type upgrade_;  // the server's answer to the upgrade
  beast::flat_buffer buf_;
  std::deque<std::string> queue_;
  std::string out_;
  // open_ stays true after the link goes down, so Down() can tell the owner whether a working
  // connection was lost or none was ever made.
  bool open_ = false, writing_ = false, closing_ = false, done_ = false, timedOut_ = false;
  int closeCode_ = 0;
  int httpStatus_ = 0;
};

}  // namespace lf::netdetail
