/*
 * Relays bytes between loopback clients and a target port, and breaks the connections on demand.
 * Accept pairs each incoming socket with an outgoing one in a Link, whose two Pump loops carry the
 * traffic. Cut and Light hand their work to the io thread through OnThread, so the dark flag and
 * the set of links need no lock.
 */
#include "tests/support/CutProxy.h"

#include <array>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <utility>

#include <boost/asio.hpp>

namespace lf::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Linger 0: the close sends a reset, as a link that breaks does.
void Reset(tcp::socket& s) {
  // Errors are ignored because a link can be cut twice, once for each direction that fails.
  boost::system::error_code ig;
  s.set_option(net::socket_base::linger(true, 0), ig);
  s.close(ig);
}

// Owned by its pending handlers alone once accepted: when both directions end, the link is freed.
struct Link : std::enable_shared_from_this<Link> {
  explicit Link(net::io_context& ioc) : down(ioc), up(ioc) {}
  tcp::socket down, up;
  std::array<char, 16384> a{}, b{};
  void Pump(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buf) {
    // The captured references point into the link, which self keeps alive. The next read waits for
    // the write to finish, so the buffer is not overwritten while being sent.
    from.async_read_some(net::buffer(buf), [self = shared_from_this(), &from, &to, &buf](boost::system::error_code ec, size_t n) {
      if (ec) return self->Cut();
      net::async_write(to, net::buffer(buf.data(), n), [self, &from, &to, &buf](boost::system::error_code e, size_t) {
        if (e) return self->Cut();
        self->Pump(from, to, buf);
      });
    });
  }
  void Cut() {
    Reset(down);
    Reset(up);
  }
};

}  // namespace

struct CutProxy::Impl {
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc, {net::ip::make_address("127.0.0.1"), 0}};
  uint16_t target = 0;
  bool dark = false;  // io thread
  // Weak, so the set keeps no link open; expired entries stay until Cut clears them.
  std::set<std::weak_ptr<Link>, std::owner_less<std::weak_ptr<Link>>> links;
  std::thread thread;

  void Accept() {
    auto link = std::make_shared<Link>(ioc);
    acceptor.async_accept(link->down, [this, link](boost::system::error_code ec) {
      if (ec) return;
      if (dark) {
        Reset(link->down);
      } else {
        // Added before the connect, so a Cut in the meantime reaches this link too.
        links.insert(link);
        link->up.async_connect({net::ip::make_address("127.0.0.1"), target}, [link](boost::system::error_code e) {
          if (e) return link->Cut();
          link->Pump(link->down, link->up, link->a);
          link->Pump(link->up, link->down, link->b);
        });
      }
      Accept();
    });
  }
  // Runs fn on the proxy's thread and waits for it.
  template <class F>
  void OnThread(F fn) {
    // The locals can be captured by reference because the caller blocks. Calling this on the io
    // thread would deadlock.
    std::promise<void> done;
    net::post(ioc, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
};

CutProxy::CutProxy(uint16_t target) : impl_(std::make_unique<Impl>()) {
  impl_->target = target;
  // A pending accept gives run() work, without which it would return at once.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

CutProxy::~CutProxy() {
  // Must precede the join, since the pending accept would keep run() going.
  impl_->ioc.stop();
  impl_->thread.join();
}

uint16_t CutProxy::Port() const { return impl_->acceptor.local_endpoint().port(); }

void CutProxy::Cut(bool dark) {
  impl_->OnThread([&] {
    impl_->dark = dark;
    for (auto& w : impl_->links)
      if (auto l = w.lock()) l->Cut();
    impl_->links.clear();
  });
}

void CutProxy::Light() {
  impl_->OnThread([&] { impl_->dark = false; });
}

}  // namespace lf::test
