/*
 * Carries a session's WebSocket frames over a plain TCP socket. Start lets Beast answer the
 * upgrade; OnAccept then wires the descriptor and begins reading, where each wait leads to
 * OnReadable, which joins held bytes to new ones, runs Parse and keeps the unused tail in
 * partial_. Writes try sendmsg first, and what the socket refuses goes through rest_ and
 * async_write on the session's own thread. An orderly close passes through StartClose,
 * CloseWritten and Teardown, then reads on to the peer's end; errors and time-outs go to
 * Terminate.
 */
#include "server/PlainWs.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "server/Admission.h"
#include "server/ServerContext.h"

namespace lf::rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

// One read takes up to this much of what the socket holds.
constexpr size_t kReadBytes = 64 * 1024;
// Storage a connection keeps between reads and writes at most.
constexpr size_t kKeptBytes = 8 * 1024;

}  // namespace

PlainWsSession::PlainWsSession(ServerContext& ctx, int shardIndex, tcp::socket socket, std::shared_ptr<Ticket> ticket)
    : Session(ctx, shardIndex, std::move(ticket)), socket_(std::move(socket)) {}

std::shared_ptr<PlainWsSession> PlainWsSession::Self() {
  return std::static_pointer_cast<PlainWsSession>(shared_from_this());
}

void PlainWsSession::Start(http::request<http::empty_body> req, std::string ahead) {
  partial_ = std::move(ahead);
  ctx_.shards[shard]->sessions.emplace(id, weak_from_this());
  ctx_.gauges.connections.fetch_add(1, std::memory_order_relaxed);
  if (ticket_) {
    // Weak, because the session holds the ticket: a strong pointer kept in the callback would tie
    // the two together for good.
    ticket_->OnEvict([w = weak_from_this()] {
      if (auto self = w.lock()) static_cast<PlainWsSession&>(*self).Evicted();
    });
  }
  // The stream only refers to socket_, so dropping it after the upgrade leaves the connection up.
  upgrade_ = std::make_unique<websocket::stream<tcp::socket&, false>>(socket_);
  websocket::stream_base::timeout t{};
  t.handshake_timeout = std::chrono::milliseconds(ctx_.opts.handshakeTimeoutMs);
  // Beast's idle timer and pings stay off: Silence does both jobs once open_ is set.
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  upgrade_->set_option(t);
  // Our name, not the library's and its version.
  upgrade_->set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "linefront-rooms"); }));
  // Armed before the accept, so the time the upgrade takes counts against the hello.
  ArmDeadline(ctx_.opts.helloTimeoutMs, "no hello in time");
  upgrade_->async_accept(req, [self = Self()](beast::error_code ec) { self->OnAccept(ec); });
}

void PlainWsSession::OnAccept(const boost::system::error_code& ec) {
  // The upgrade's stream goes once its operation has let go of it.
  net::post(ex_, [self = Self()] { self->upgrade_.reset(); });
  if (finished_) return;
  if (ec) {
    ctx_.log.debug("session {}: WebSocket accept failed: {}", id, ec.message());
    Terminate();
    return;
  }
  beast::error_code ig;
  // A wait can report a socket readable that then has nothing; the read must return would_block
  // instead of holding up the thread.
  socket_.non_blocking(true, ig);
  open_ = true;
  Wire(socket_.native_handle());
  Heard();
  if (partial_.empty()) {
    ArmRead();
    return;
  }
  // What came with the upgrade request is read first, and paid for like any read.
  if (!bytes_.Take(partial_.size())) {
    counters_.Add(counters_.rateCloses, 1);
    ctx_.log.warn("session {}: over {} bytes a second; disconnected", id, ctx_.opts.bytesPerSecond);
    Terminate();
    return;
  }
  OnReadable({}, false);
}

// At most one wait is pending, so callers may ask again freely. The captured Self() keeps the
// session alive until the wait completes.
void PlainWsSession::ArmRead() {
  if (reading_ || finished_) return;
  reading_ = true;
  socket_.async_wait(tcp::socket::wait_read, [self = Self()](beast::error_code ec) { self->OnReadable(ec, true); });
}

// tearingDown_ is tested before halted_: a session halted by a protocol error must still read to
// see the peer's end.
bool PlainWsSession::WantRead() const {
  if (finished_) return false;
  if (tearingDown_) return true;  // for their end
  // A close after replies stops reading until its close frame is queued.
  return !halted_ && (!closing_ || closeStarted_);
}

void PlainWsSession::OnReadable(const boost::system::error_code& ec, bool fromSocket) {
  // A posted call leaves reading_ alone, since a real wait may still be pending and clearing the
  // flag would allow a second.
  if (fromSocket) reading_ = false;
  if (finished_) return;
  if (ec) {
    Lost(ec);
    return;
  }
  std::vector<uint8_t>& buf = home_.readBuffer;
  // New bytes land behind room for the held ones, so a split frame becomes contiguous. With 100
  // held and 500 read, Parse sees 600; if it uses 450, the last 150 go back to partial_, as the
  // shard's buffer is reused by later reads.
  const size_t held = partial_.size();
  if (buf.size() < held + kReadBytes) buf.resize(held + kReadBytes);
  size_t got = 0;
  if (fromSocket) {
    beast::error_code rec;
    got = socket_.read_some(net::buffer(buf.data() + held, kReadBytes), rec);
    if (rec == net::error::would_block || rec == net::error::try_again) {
      ArmRead();
      return;
    }
    // The peer's end of stream arrives here as an error too, which is how a torn-down session
    // finishes.
    if (rec) {
      Lost(rec);
      return;
    }
    if (!bytes_.Take(got)) {
      counters_.Add(counters_.rateCloses, 1);
      ctx_.log.warn("session {}: over {} bytes a second; disconnected", id, ctx_.opts.bytesPerSecond);
      Terminate();
      return;
    }
  }
  if (tearingDown_ || closeReceived_) {
    // After their close nothing they send means anything.
    partial_.clear();
    if (WantRead()) ArmRead();
    return;
  }
  if (held) std::memcpy(buf.data(), partial_.data(), held);
  partial_.clear();
  home_.BeginBatch();
  const size_t used = Parse(buf.data(), held + got);
  home_.EndBatch();
  if (finished_) return;
  if (used < held + got && !closeReceived_ && !tearingDown_)
    partial_.assign(reinterpret_cast<const char*>(buf.data() + used), held + got - used);
  if (partial_.capacity() > kKeptBytes && partial_.size() < kKeptBytes / 2) partial_.shrink_to_fit();
  if (WantRead()) ArmRead();
}

// halted_ stops Parse's loop. With a close frame already queued no second may follow, so the
// session just ends. Otherwise failing_ is set before CloseWith, so CloseWritten finds it however
// soon the frame goes.
void PlainWsSession::Fail(uint16_t code, const char* why) {
  ctx_.log.debug("session {}: {}; closed with {}", id, why, code);
  halted_ = true;
  if (closeStarted_) {
    Terminate();
    return;
  }
  failing_ = true;
  CloseWith(code, why);
}

void PlainWsSession::CloseWith(uint16_t code, const char* reason) {
  if (closing_ || finished_) return;
  if (!open_) {
    // Still upgrading: no frame may go before the library's answer.
    Terminate();
    return;
  }
  closing_ = true;
  uint8_t payload[125];
  // The code goes first, high byte first: 1003 becomes 3, 235. The reason is cut to 123 bytes, as
  // a control frame carries at most 125.
  payload[0] = static_cast<uint8_t>(code >> 8);
  payload[1] = static_cast<uint8_t>(code);
  const size_t n = std::min<size_t>(std::strlen(reason), sizeof payload - 2);
  std::memcpy(payload + 2, reason, n);
  StartClose(payload, n + 2);
}

void PlainWsSession::StartClose(const uint8_t* payload, size_t size) {
  if (closeStarted_ || finished_) return;
  closeStarted_ = true;
  closeAt_ = std::chrono::steady_clock::now();
  message_.clear();
  SendControl(ws_op::kClose, payload, size);
  if (parsing_ || finished_) return;  // the read's end goes on from here
  // Reads stopped for a close after replies: what came meanwhile is read now.
  if (!partial_.empty() && !tearingDown_) net::post(ex_, [self = Self()] { self->OnReadable({}, false); });
  else if (WantRead()) ArmRead();
}

// Tears down if their close came first or none is awaited; otherwise Control does it when their
// answer arrives and finds closeSent_ set.
void PlainWsSession::CloseWritten() {
  closeSent_ = true;
  if (!finished_ && (closeReceived_ || failing_)) Teardown();
}

void PlainWsSession::Teardown() {
  if (tearingDown_ || finished_) return;
  tearingDown_ = true;
  partial_.clear();
  message_.clear();
  Wire(-1);
  beast::error_code ig;
  // Only the sending side is shut, so the peer can still finish and its end can be read. Inside
  // Parse, the wait is left to OnReadable, which arms it afterwards.
  socket_.shutdown(tcp::socket::shutdown_send, ig);
  if (!parsing_) ArmRead();
}

void PlainWsSession::Lost(const boost::system::error_code& ec) {
  if (!tearingDown_ && ec != net::error::operation_aborted) ctx_.log.debug("session {}: {}", id, ec.message());
  Terminate();
}

void PlainWsSession::Evicted() {
  if (finished_) return;
  ctx_.log.debug("session {}: not in a room at the server's connection cap; closed to make way", id);
  Terminate();
}

// Closing the socket makes pending operations complete with operation_aborted, which Lost does not
// log.
void PlainWsSession::Abort() {
  Wire(-1);  // no other shard writes to it from here on
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

void DiscardUnreadBytes(int fd) {
  if (fd < 0) return;
  char sink[4096];
  // At most 64 reads of 4096 bytes, 256 KiB, so a peer that keeps sending cannot hold the thread.
  // An empty socket, an error or the end stops it sooner.
  for (int i = 0; i < 64; ++i)
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
}

void PlainWsSession::DiscardUnread() { DiscardUnreadBytes(socket_.native_handle()); }

// With idle 60000 ms and every 5000 ms, a ping goes from 30000 ms of silence and the cut comes
// from 65000 ms.
void PlainWsSession::Silence(std::chrono::steady_clock::duration silent, std::chrono::milliseconds idle,
                             std::chrono::milliseconds every) {
  if (!open_ || finished_) return;
  if (silent >= idle + every) {
    ctx_.log.debug("session {}: silent for {} ms; closed", id, idle.count());
    Terminate();
    return;
  }
  if (closeStarted_ && home_.now - closeAt_ >= std::chrono::milliseconds(ctx_.opts.handshakeTimeoutMs)) {
    ctx_.log.debug("session {}: the close was not answered in time; cut", id);
    Terminate();
    return;
  }
  // No ping into a close handshake.
  if (silent >= idle / 2 && !pinged_ && !closing_) {
    pinged_ = true;
    SendControl(ws_op::kPing, nullptr, 0);
  }
}

// A full socket gives 0, not -1, so the caller queues the whole frame instead of ending the
// session. MSG_NOSIGNAL turns a write to a closed connection into an error rather than a SIGPIPE.
// At most four parts fit.
long PlainWsSession::SendNow(int fd, const void* const* parts, const size_t* sizes, int count) {
  iovec v[4];
  int k = 0;
  for (int i = 0; i < count; ++i)
    if (sizes[i]) v[k++] = iovec{const_cast<void*>(parts[i]), sizes[i]};
  msghdr m{};
  m.msg_iov = v;
  m.msg_iovlen = static_cast<size_t>(k);
  ssize_t n = 0;
  do {
    n = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

// Copies the unsent bytes, as the parts belong to the caller. With sizes 4, 10 and 200 and skip 9,
// the header is passed over, the second part starts at its byte 5, and rest_ holds 205 bytes.
void PlainWsSession::WriteRest(const void* const* parts, const size_t* sizes, int count, size_t skip) {
  rest_.clear();
  for (int i = 0; i < count; ++i) {
    const size_t s = std::min(skip, sizes[i]);
    skip -= s;
    if (sizes[i] > s) rest_.append(static_cast<const char*>(parts[i]) + s, sizes[i] - s);
  }
  // The socket's own operations are its thread's: from another shard the rest is handed over.
  if (!ex_.running_in_this_thread()) {
    net::post(ex_, [self = Self()] { self->WriteRestNow(); });
    return;
  }
  WriteRestNow();
}

void PlainWsSession::WriteRestNow() {
  net::async_write(socket_, net::buffer(rest_), [self = Self()](beast::error_code ec, size_t) {
    // Emptied before WriteDone, since a following write may fill rest_ again.
    self->rest_.clear();
    if (self->rest_.capacity() > kKeptBytes) std::string().swap(self->rest_);
    self->WriteDone(!ec);
  });
}

// raw goes out as it is; data gets a binary frame header, or none when size is 0. True means
// everything was taken and no WriteDone follows; false means WriteDone will come, after the rest
// or for the failure.
bool PlainWsSession::StartWrite(const void* raw, size_t rawSize, const void* data, size_t size) {
  uint8_t h[10];
  const size_t hn = size ? WsFrameHeader(h, ws_op::kBinary, size) : 0;
  const void* parts[3] = {raw, h, data};
  const size_t sizes[3] = {rawSize, hn, size};
  const size_t total = rawSize + hn + size;
  const long n = SendNow(socket_.native_handle(), parts, sizes, 3);
  if (n == static_cast<long>(total)) return true;
  if (n < 0) {
    // Not here: the caller may hold a room's lock, and the end takes it.
    net::post(ex_, [self = Self()] { self->WriteDone(false); });
    return false;
  }
  WriteRest(parts, sizes, 3, static_cast<size_t>(n));
  return false;
}

// The header is written even for an empty body, as for a ping. Failed is returned without posting
// WriteDone; Pending means WriteDone follows once the rest is written.
Session::Took PlainWsSession::WriteNowLocked(uint8_t opcode, const void* head, size_t headSize, const void* body,
                                             size_t bodySize) {
  // Any shard's thread, under the queue lock: only wireFd_ is this socket's state here.
  if (wireFd_ < 0) return Took::Unable;
  uint8_t h[10];
  const size_t hn = WsFrameHeader(h, opcode, headSize + bodySize);
  const void* parts[3] = {h, head, body};
  const size_t sizes[3] = {hn, headSize, bodySize};
  const long n = SendNow(wireFd_, parts, sizes, 3);
  if (n < 0) return Took::Failed;
  if (n == static_cast<long>(hn + headSize + bodySize)) return Took::Done;
  WriteRest(parts, sizes, 3, static_cast<size_t>(n));
  return Took::Pending;
}

}  // namespace lf::rooms
