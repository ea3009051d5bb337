/*
 * Serves one WebSocket client over loopback, moving forward only while the owner polls its
 * io_context. An accepted socket goes through the handshake, then a read that starts itself again
 * after each message, while outgoing messages leave one at a time from a queue. Send and Close
 * both go through Write, which starts the next step only when nothing else is being written. The
 * handlers run inside poll on the caller's thread, so the shared flags and queues need no lock.
 */
#include "tests/fuzz/support/FakeRoomsServer.h"

#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace lf {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

struct FakeRoomsServer::Impl : std::enable_shared_from_this<Impl> {
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::optional<websocket::stream<tcp::socket>> ws;
  beast::flat_buffer buf;
  std::vector<std::string> received;
  // Bytes and whether they go out as binary. The front entry stays until its write completes,
  // because the pending write points into it; adding to a deque's end leaves that reference valid.
  std::deque<std::pair<std::string, bool>> out;
  bool open = false, closed = false, writing = false;
  // The first refuses further sends and lets the queue drain; the second keeps a later Write from
  // starting another close.
  bool closeWanted = false, closing = false;

  // Handlers hold the server weakly: one left pending inside the io_context
  // (which the server owns) must not keep the server alive.
  std::weak_ptr<Impl> Weak() { return weak_from_this(); }

  void Listen() {
    beast::error_code ec;
    const tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol(), ec);
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    acceptor.bind(ep, ec);
    acceptor.listen(4, ec);
    acceptor.async_accept([weak = Weak()](beast::error_code e, tcp::socket s) {
      auto self = weak.lock();
      if (e || !self) return;
      self->ws.emplace(std::move(s));
      // 1 << 20 is 1048576 bytes: a longer message fails the read, which marks the connection
      // closed.
      self->ws->read_message_max(1 << 20);
      self->ws->async_accept([weak](beast::error_code e2) {
        auto self = weak.lock();
        if (!self) return;
        if (e2) { self->closed = true; return; }
        self->open = true;
        self->Read();
        // Sends out whatever was queued before the handshake finished.
        self->Write();
      });
    });
  }
  void Read() {
    ws->async_read(buf, [weak = Weak()](beast::error_code e, size_t) {
      auto self = weak.lock();
      if (!self) return;
      if (e) { self->closed = true; return; }
      self->received.push_back(beast::buffers_to_string(self->buf.data()));
      // Without this the next message would be appended to this one.
      self->buf.consume(self->buf.size());
      self->Read();
    });
  }
  void Write() {
    if (!open || closed || writing) return;
    if (out.empty()) {
      if (closeWanted && !closing) {
        closing = true;
        ws->async_close(websocket::close_code::normal, [weak = Weak()](beast::error_code) {
          if (auto self = weak.lock()) self->closed = true;
        });
      }
      return;
    }
    writing = true;
    // Set before each write, since the stream keeps the last message's type.
    ws->binary(out.front().second);
    ws->async_write(net::buffer(out.front().first), [weak = Weak()](beast::error_code e, size_t) {
      auto self = weak.lock();
      if (!self) return;
      self->writing = false;
      self->out.pop_front();
      if (e) { self->closed = true; return; }
      self->Write();
    });
  }
};

FakeRoomsServer::FakeRoomsServer() : impl_(std::make_shared<Impl>()) { impl_->Listen(); }

FakeRoomsServer::~FakeRoomsServer() {
  beast::error_code ec;
  impl_->acceptor.close(ec);
  if (impl_->ws) {
    // A reset rather than a close: no TIME_WAIT left behind per fuzz input.
    impl_->ws->next_layer().set_option(net::socket_base::linger(true, 0), ec);
    impl_->ws->next_layer().close(ec);
  }
  // Every pending operation completes (with an error) before the io_context goes.
  for (int i = 0; i < 16; ++i) {
    // An io_context that ran out of work stays stopped, and poll would then run nothing until
    // restarted.
    impl_->ioc.restart();
    if (impl_->ioc.poll() == 0) break;
  }
}

uint16_t FakeRoomsServer::Port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}
bool FakeRoomsServer::Open() const { return impl_->open && !impl_->closed; }
bool FakeRoomsServer::Closed() const { return impl_->closed; }
const std::vector<std::string>& FakeRoomsServer::Received() const { return impl_->received; }

void FakeRoomsServer::Send(std::string bytes, bool binary) {
  if (impl_->closeWanted) return;  // nothing follows a close
  impl_->out.emplace_back(std::move(bytes), binary);
  impl_->Write();
}

void FakeRoomsServer::Close() {
  // Before the handshake ends this does nothing, and a later Send is still accepted.
  if (!impl_->open || impl_->closed) return;
  impl_->closeWanted = true;
  impl_->Write();  // closes once nothing is being written
}

void FakeRoomsServer::Drop() {
  beast::error_code ec;
  if (impl_->ws) impl_->ws->next_layer().close(ec);
  impl_->closed = true;
}

void FakeRoomsServer::Poll() {
  impl_->ioc.restart();
  impl_->ioc.poll();
}

}  // namespace lf
