/*
 * Drives one WebSocket connection from the test's own thread and decodes what the server sends
 * into op codes and fields. The constructor connects and shakes hands, then leaves an asynchronous
 * read pending that fills a queue whenever a waiting call runs the io_context. Next moves that
 * queue into pending_, setting seat-node messages apart, and Expect and Quiet are built on Next.
 * Writes are synchronous and do not wait for a reply.
 */
#include "tests/support/RoomsTestClient.h"

#include <algorithm>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace lf::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Index 0 is the first field after the op code. A missing field or one of another kind gives
// INT64_MIN, so a test comparing values fails instead of crashing.
int64_t ServerMsg::Int(size_t i) const {
  const auto* v = i < fields.size() ? std::get_if<int64_t>(&fields[i]) : nullptr;
  return v ? *v : INT64_MIN;
}
std::string ServerMsg::Str(size_t i) const {
  const auto* v = i < fields.size() ? std::get_if<std::string>(&fields[i]) : nullptr;
  return v ? *v : "<not a string>";
}
// False also stands for a missing field or one of another kind.
bool ServerMsg::Bool(size_t i) const {
  const auto* v = i < fields.size() ? std::get_if<bool>(&fields[i]) : nullptr;
  return v && *v;
}
const ServerMsg::Ext& ServerMsg::ExtAt(size_t i) const {
  // Static because the method returns a reference, which must outlive the call when no field
  // matches.
  static const Ext kNone{0, {}};  // read-only sentinel
  const auto* v = i < fields.size() ? std::get_if<Ext>(&fields[i]) : nullptr;
  return v ? *v : kNone;
}
std::string ServerMsg::PackedAt(size_t i) const {
  const auto* v = i < fields.size() ? std::get_if<Packed>(&fields[i]) : nullptr;
  return v ? v->bytes : "";
}

namespace {
// Declared ahead because Impl::Read calls it before its definition below.
bool ParseInto(const uint8_t* data, size_t size, std::deque<ServerMsg>& out);
}  // namespace

// One read is always pending once connected; the io_context runs only inside
// the waiting calls, so between them nothing is read (and no ping answered).
struct RoomsTestClient::Impl {
  // Declared before the stream, which is built on it and must be destroyed first.
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buf;
  std::deque<ServerMsg> got;
  bool connected = false;
  bool closed = false;
  int closeCode = 0;

  void Read() {
    ws.async_read(buf, [this](beast::error_code ec, size_t) {
      if (ec) {
        closed = true;
        // Only a WebSocket close leaves a code; a connection that just drops keeps closeCode at 0,
        // which WaitClosed reports as -1.
        if (ec == websocket::error::closed) closeCode = ws.reason().code;
        return;
      }
      auto d = buf.cdata();
      ParseInto(static_cast<const uint8_t*>(d.data()), d.size(), got);
      // The fields hold copies, so the bytes can go. They must go before the next read, which
      // would otherwise append to them and have this message parsed twice.
      buf.consume(buf.size());
      Read();
    });
  }

  // Runs the io_context until pred() or the deadline.
  template <class Pred>
  bool RunUntil(std::chrono::milliseconds timeout, Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // An io_context that ran out of work stays stopped, and its run calls return at once until it
    // is restarted.
    ioc.restart();
    while (!pred() && std::chrono::steady_clock::now() < deadline)
      ioc.run_one_for(deadline - std::chrono::steady_clock::now());
    return pred();
  }
};

RoomsTestClient::RoomsTestClient(uint16_t port, std::chrono::milliseconds timeout, const std::string& from,
                                 const std::string& forwardedFor, const std::string& host)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  beast::error_code ec;
  if (!forwardedFor.empty() || !host.empty()) {
    // The decorator edits the upgrade request while the handshake builds it, so it has to be set
    // before async_handshake.
    m.ws.set_option(websocket::stream_base::decorator([forwardedFor, host](websocket::request_type& req) {
      if (!forwardedFor.empty()) req.set("X-Forwarded-For", forwardedFor);
      if (!host.empty()) req.set(beast::http::field::host, host);
    }));
  }
  if (!from.empty()) {
    // bind needs an open socket, so it is opened by hand here; source port 0 leaves the choice to
    // the system.
    m.ws.next_layer().open(tcp::v4(), ec);
    if (!ec) m.ws.next_layer().bind(tcp::endpoint(net::ip::make_address(from, ec), 0), ec);
    if (ec) return;
  }
  m.ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return;
  bool done = false;
  beast::error_code hec;
  // Asynchronous so that the timeout applies: a blocking handshake would wait as long as a silent
  // server keeps the connection open.
  m.ws.async_handshake("127.0.0.1:" + std::to_string(port), "/", [&](beast::error_code e) {
    hec = e;
    done = true;
  });
  m.RunUntil(timeout, [&] { return done; });
  m.ws.binary(true);
  m.connected = done && !hec;
  if (m.connected) m.Read();
}

RoomsTestClient::~RoomsTestClient() {
  beast::error_code ig;
  impl_->ws.next_layer().close(ig);
}

// Tells whether the handshake succeeded, not whether the connection still stands: neither a failed
// read nor Close() resets the flag.
bool RoomsTestClient::Connected() const { return impl_->connected; }

bool RoomsTestClient::SendBytes(const std::string& bytes, bool binary) {
  Impl& m = *impl_;
  if (!m.connected) return false;
  m.ws.binary(binary);
  beast::error_code ec;
  m.ws.write(net::buffer(bytes), ec);
  // The text or binary choice sticks to the stream, so it is put back to binary after each write.
  m.ws.binary(true);
  return !ec;
}

bool RoomsTestClient::Hello(const std::string& version, int protocol) {
  lf::rooms::Writer w;
  lf::proto::Hello{version, protocol}.Encode(w);
  return Send(w);
}

bool RoomsTestClient::JoinOrCreate(const std::string& name, const lf::rooms::WireRoomOptions& o) {
  lf::rooms::Writer w;
  lf::proto::JoinOrCreate{name, o}.Encode(w);
  return Send(w);
}

// The count and the packed arguments are passed on separately and not compared, so a test can send
// a call in which they disagree.
bool RoomsTestClient::Rpc(int64_t roomId, int viewId, const std::string& method, const std::string& packedArgs,
                          uint32_t nargs) {
  lf::rooms::Writer w;
  lf::proto::Rpc call;
  call.roomId = roomId;
  call.viewId = viewId;
  call.method = method;
  call.argCount = nargs;
  call.args = packedArgs;
  call.Encode(w, false);
  return Send(w);
}

namespace {
// Splits one WebSocket payload into the packed messages it holds, back to back. On a malformed one
// it stops with false; the messages decoded before it stay in `out`.
bool ParseInto(const uint8_t* data, size_t size, std::deque<ServerMsg>& out) {
  lf::rooms::Reader all(data, size);
  while (!all.AtEnd()) {
    const size_t start = all.Offset();
    // Skipping first finds where this message ends, so that the second reader sees its bytes
    // alone.
    if (!all.Skip(6)) return false;
    lf::rooms::Reader r(data + start, all.Offset() - start);
    uint32_t n = 0;
    int64_t opcode = 0;
    if (!r.ArrayHeader(n) || n == 0 || !r.Int(opcode)) return false;
    ServerMsg msg;
    msg.op = static_cast<int>(opcode);
    // Element 0 was the op code. An array of op, 5 and "a" has n = 3 and gives Int(0) == 5 and
    // Str(1) == "a".
    for (uint32_t i = 1; i < n; ++i) {
      using lf::rooms::Kind;
      switch (r.Peek()) {
        case Kind::Nil: r.Nil(); msg.fields.emplace_back(std::monostate{}); break;
        case Kind::Bool: { bool b = false; r.Bool(b); msg.fields.emplace_back(b); break; }
        case Kind::Int: { int64_t v = 0; r.Int(v); msg.fields.emplace_back(v); break; }
        case Kind::Str: { std::string_view s; r.Str(s); msg.fields.emplace_back(std::string(s)); break; }
        case Kind::Ext: {
          int8_t t = 0;
          std::string_view p;
          r.Ext(t, p);
          msg.fields.emplace_back(ServerMsg::Ext{t, std::string(p)});
          break;
        }
        default: {
          // Offsets of `r` count from the message, not the payload: with start = 10 and a field
          // from offset 3 to 8, the five bytes at data + 13 are kept.
          const size_t at = r.Offset();
          if (!r.Skip(6)) return false;
          msg.fields.emplace_back(ServerMsg::Packed{std::string(reinterpret_cast<const char*>(data + start + at), r.Offset() - at)});
        }
      }
    }
    out.push_back(std::move(msg));
  }
  return true;
}
}  // namespace

std::optional<ServerMsg> RoomsTestClient::Next(std::chrono::milliseconds timeout) {
  Impl& m = *impl_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Loops because a batch may hold nothing but seat-node messages; the wait then goes on with the
  // time that is left.
  while (pending_.empty()) {
    // At least one look, as a zero timeout asks for what is there already.
    const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 deadline - std::chrono::steady_clock::now()));
    m.RunUntil(left, [&] { return !m.got.empty() || m.closed || !m.connected; });
    if (m.got.empty()) break;  // the time is up, or the connection is over
    for (; !m.got.empty(); m.got.pop_front()) {
      ServerMsg& msg = m.got.front();
      if (msg.op == lf::rooms::op::kSeatNode && !msg.fields.empty()) seatNode_ = msg.Str(0);
      else pending_.push_back(std::move(msg));
    }
  }
  if (pending_.empty()) return std::nullopt;
  ServerMsg msg = std::move(pending_.front());
  pending_.pop_front();
  return msg;
}

// One deadline covers all the messages read: if others take up 1 s of a 3 s timeout, 2 s remain.
// Those others move to skipped_, where a later Next or Expect does not find them.
std::optional<ServerMsg> RoomsTestClient::Expect(int op, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto msg = Next(left);
    if (!msg) return std::nullopt;
    if (msg->op == op) return msg;
    skipped_.push_back(std::move(*msg));
  }
}

bool RoomsTestClient::Quiet(std::chrono::milliseconds wait) {
  auto msg = Next(wait);
  if (!msg) return true;
  // Put back at the front, so the next read returns it in its original order.
  pending_.push_front(std::move(*msg));
  return false;
}

// Messages that arrive during the wait stay queued for Next. The result is 0 while still open and
// -1 when closed without a code.
int RoomsTestClient::WaitClosed(std::chrono::milliseconds timeout) {
  Impl& m = *impl_;
  m.RunUntil(timeout, [&] { return m.closed; });
  return m.closed ? (m.closeCode ? m.closeCode : -1) : 0;
}

void RoomsTestClient::Close() {
  beast::error_code ig;
  impl_->ws.next_layer().close(ig);
  // Set by hand, as the pending read reports its failure only when the io_context next runs.
  impl_->closed = true;
}

lf::rooms::WireRoomOptions TwoPlayerRoom(bool visible, int ttlMs) {
  lf::rooms::WireRoomOptions o;
  o.maxPlayers = 2;
  o.visible = visible;
  o.open = true;
  o.ttlMs = ttlMs;
  return o;
}

}  // namespace lf::test
