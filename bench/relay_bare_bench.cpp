// relay_bare_bench: the bare cost of our stack, the peer that relay_compare.sh
// measures linefront-rooms against. One thread, Boost.Beast WebSocket over
// Asio, no checks and no protocol: the two clients of /room/<n> are paired
// and every message of one is written to the other, one write per message.
//
//   relay_bare_bench --port 7801
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <CLI/CLI.hpp>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

class Session;
using Rooms = std::unordered_map<std::string, std::weak_ptr<Session>>;

// One WebSocket client and its link to a partner. No Session is owned by the room map or by its
// peer, which hold weak pointers; the shared pointer captured in each pending handler keeps it
// alive, so it goes away once no read or write is outstanding.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, Rooms& rooms) : ws_(std::move(s)), rooms_(rooms) {}

  void Start() {
    auto self = shared_from_this();
    // The upgrade request is read by hand because its target is the room key; async_accept then
    // answers that parsed request instead of reading one itself.
    http::async_read(ws_.next_layer(), hbuf_, req_, [self](beast::error_code ec, size_t) {
      if (ec) return;
      self->room_ = std::string(self->req_.target());
      self->ws_.binary(true);
      // Keeps each outgoing message in a single frame.
      self->ws_.auto_fragment(false);
      self->ws_.async_accept(self->req_, [self](beast::error_code e) {
        if (e) return;
        auto it = self->rooms_.find(self->room_);
        if (it != self->rooms_.end()) {
          if (auto other = it->second.lock()) {
            self->peer_ = other;
            other->peer_ = self;
          }
          // Pairing frees the name: clients 1 and 2 of a room are joined, a third waits under the
          // same key and a fourth gets the third.
          self->rooms_.erase(it);
        } else {
          self->rooms_[self->room_] = self;
        }
        self->Read();
      });
    });
  }

  // Only one async_write may be outstanding on a stream. With three quick calls the first finds
  // size 1 and starts writing, the others see 2 and 3 and just queue; Write's handler sends them
  // in order.
  void Send(std::shared_ptr<const std::string> m) {
    out_.push_back(std::move(m));
    if (out_.size() == 1) Write();
  }

 private:
  void Read() {
    auto self = shared_from_this();
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) {
      if (ec) return;
      // The payload is copied because buf_ is emptied for the next read while the peer may still
      // be writing. Without a peer the message is dropped.
      if (auto p = self->peer_.lock()) p->Send(std::make_shared<const std::string>(beast::buffers_to_string(self->buf_.data())));
      self->buf_.consume(self->buf_.size());
      self->Read();
    });
  }

  void Write() {
    auto self = shared_from_this();
    ws_.async_write(net::buffer(*out_.front()), [self](beast::error_code ec, size_t) {
      if (ec) return;
      // The front stays queued until now since the write used its bytes.
      self->out_.pop_front();
      if (!self->out_.empty()) self->Write();
    });
  }

  // The false template argument leaves out permessage-deflate support.
  websocket::stream<tcp::socket, false> ws_;
  beast::flat_buffer hbuf_, buf_;
  http::request<http::empty_body> req_;
  Rooms& rooms_;
  std::string room_;
  std::weak_ptr<Session> peer_;
  std::deque<std::shared_ptr<const std::string>> out_;
};

// Re-arms itself after each connection; both references must outlive the io_context's run.
void Accept(tcp::acceptor& a, Rooms& rooms) {
  a.async_accept([&a, &rooms](beast::error_code ec, tcp::socket s) {
    if (!ec) {
      beast::error_code ig;
      s.set_option(tcp::no_delay(true), ig);
      std::make_shared<Session>(std::move(s), rooms)->Start();
    }
    Accept(a, rooms);
  });
}

}  // namespace

int main(int argc, char** argv) {
  int port = 7801;
  CLI::App cli{"relay_bare_bench: a one-thread Beast WebSocket relay of pairs"};
  cli.add_option("--port", port, "loopback port");
  CLI11_PARSE(cli, argc, argv);
  net::io_context ioc{1};
  tcp::acceptor a(ioc, {net::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
  Rooms rooms;
  Accept(a, rooms);
  net::signal_set sig(ioc, SIGTERM, SIGINT);
  sig.async_wait([&](beast::error_code, int) { ioc.stop(); });
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  ioc.run();
  return 0;
}
