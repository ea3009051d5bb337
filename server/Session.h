// Session: one client connection after the WebSocket upgrade, seen from the
// protocol: it checks every message (shape, limits, rate, room), hands room
// operations to the Directory and keeps the capped outgoing queue. The
// transport (plain or TLS WebSocket) is the subclass in Transport.h.
//
// Threads: a session lives on one io thread (its shard). Send() may be called
// from any thread; everything else runs on the session's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "rules/Match.h"
#include "server/Protocol.h"

namespace lf::rooms {

struct Room;
struct ServerContext;
struct ShardCounters;

// Where a session stands. Written only on the session's own thread, under the
// directory lock; other threads read it only under that lock.
struct Membership {
  bool hello = false;
  std::string version;
  bool inLobby = false;
  std::shared_ptr<Room> room;
  int actor = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ServerContext& ctx, int shard);
  virtual ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Queues a frame (any thread). A reader that owes more than the cap is dropped.
  void Send(Frame f);
  // Closes with going-away (server shutdown); posts to the session's thread.
  void CloseGoingAway();

  Membership m;
  const uint64_t id;
  const int shard;

 protected:
  // One WebSocket message of one or more protocol messages (own thread).
  void OnMessage(const uint8_t* data, size_t size);
  // The connection is over (own thread); idempotent.
  void Finished();
  // Transport: start writing these bytes as one binary message; WriteDone follows.
  virtual void StartWrite(const void* data, size_t size) = 0;
  void WriteDone(bool ok);
  // Stops reading, sends what is queued (an error reply), then closes with the code.
  void CloseAfterReplies(uint16_t code, const char* reason);
  // Transport: a WebSocket close with a code; then Finished().
  virtual void CloseWith(uint16_t code, const char* reason) = 0;
  // Transport: drop the TCP connection at once.
  virtual void Abort() = 0;

  ServerContext& ctx_;
  boost::asio::io_context::executor_type ex_;
  ShardCounters& counters_;
  bool closing_ = false;   // own thread: a close was started or asked for
  bool finished_ = false;  // own thread

 private:
  friend struct Shard;
  void Flush();
  void Reply(Frame f) { Send(std::move(f)); }
  void Error(int code, const char* message);
  bool TakeToken();
  // Message handlers: false when the connection must close.
  bool Handle(int64_t opcode, Reader& r, uint32_t count, const uint8_t* msg);
  bool InRoomFor(int64_t roomId);
  // The referee dropped a call of ours: counted, logged, answered; false when
  // that was one too many and the connection is closing.
  bool RefereeDropped(Rules::Reject why, int strikes, std::string_view method);

  // Rate limiter (own thread).
  double tokens_;
  std::chrono::steady_clock::time_point lastRefill_;

  // Outgoing queue (any thread, under qmu_).
  std::mutex qmu_;
  std::vector<Frame> queue_;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool flushPosted_ = false;
  bool dropped_ = false;
  // A close waiting for the write in flight (own thread).
  uint16_t closeCode_ = 0;
  const char* closeReason_ = "";
  // The write in flight (own thread).
  std::vector<Frame> inflight_;
  std::string gather_;
};

}  // namespace lf::rooms
