// RoomsTestClient: a bare WebSocket client of linefront-rooms for the server
// tests. It speaks the wire protocol directly (no game-side client in the
// way), so a test can send anything, malformed messages included, and read
// what comes back within a deadline.
//
//   RoomsTestClient c(port);
//   c.Hello("v1.0.0");
//   auto m = c.Expect(lf::rooms::op::kLobbyJoined);
//   c.Send(Msg().Array(1).Int(lf::rooms::op::kJoinRandom));
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/Protocol.h"

namespace lf::test {

using namespace std::chrono_literals;

// One message from the server, its top-level fields decoded (nested arrays
// and maps kept as their packed bytes).
struct ServerMsg {
  struct Ext { int8_t type; std::string bytes; };
  struct Packed { std::string bytes; };
  using Field = std::variant<std::monostate, bool, int64_t, std::string, Ext, Packed>;
  int op = 0;
  std::vector<Field> fields;  // after the op code
  int64_t Int(size_t i) const;
  std::string Str(size_t i) const;
  bool Bool(size_t i) const;
  const Ext& ExtAt(size_t i) const;
  std::string PackedAt(size_t i) const;
};

class RoomsTestClient {
 public:
  // `from`: a loopback source address of its own (127.0.0.2, ...), so that a
  // test can play several client addresses against one server.
  // `from`: a loopback source address; `forwardedFor`: an X-Forwarded-For
  // field on the upgrade (as the front door sends it); `host`: the upgrade's
  // Host field when not the server's own address (the door's, as a client of
  // the door names it).
  explicit RoomsTestClient(uint16_t port, std::chrono::milliseconds timeout = 3s, const std::string& from = "",
                           const std::string& forwardedFor = "", const std::string& host = "");
  ~RoomsTestClient();
  RoomsTestClient(const RoomsTestClient&) = delete;
  RoomsTestClient& operator=(const RoomsTestClient&) = delete;

  bool Connected() const;
  // Sends bytes as one WebSocket message (binary unless told otherwise).
  bool SendBytes(const std::string& bytes, bool binary = true);
  bool Send(lf::rooms::Writer& w) { return SendBytes(w.Take()); }
  bool Hello(const std::string& version, int protocol = lf::rooms::kProtocolVersion);
  bool JoinOrCreate(const std::string& name, const lf::rooms::WireRoomOptions& o);
  bool Rpc(int64_t roomId, int viewId, const std::string& method, const std::string& packedArgs, uint32_t nargs);

  // The next message, within timeout (nullopt on timeout or close). The seat's
  // node (op 118, after every room-joined from a node of a cluster) is not
  // one of them: it is kept in SeatNode(), so that tests of anything else
  // need not read past it.
  std::optional<ServerMsg> Next(std::chrono::milliseconds timeout = 3s);
  // The URL of the last seat's node received ("" before any).
  const std::string& SeatNode() const { return seatNode_; }
  // Reads until a message with this op arrives (others are kept in Skipped()).
  std::optional<ServerMsg> Expect(int op, std::chrono::milliseconds timeout = 3s);
  // True when nothing arrives within the wait (the connection may stay open).
  bool Quiet(std::chrono::milliseconds wait = 200ms);
  // Waits for the server to close; its close code (0 when it did not close).
  int WaitClosed(std::chrono::milliseconds timeout = 3s);
  // Stops reading altogether: the server's pings go unanswered.
  void Close();
  std::vector<ServerMsg>& Skipped() { return skipped_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::deque<ServerMsg> pending_;
  std::vector<ServerMsg> skipped_;
  std::string seatNode_;
};

// Room options of a plain room of two.
lf::rooms::WireRoomOptions TwoPlayerRoom(bool visible = true, int ttlMs = 0);

}  // namespace lf::test
