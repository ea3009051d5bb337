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
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/Protocol.h"

namespace lf::rooms {

struct Room;
struct ServerContext;
struct ShardCounters;
class Ticket;

// Bytes a connection may send: a token bucket charged by the stream for
// every byte it reads (own thread).
struct ByteBudget {
  double perSecond = 0, burst = 0, tokens = 0;
  std::chrono::steady_clock::time_point refilled{};
  bool over = false;
  bool Take(size_t n);
};

// Where a session stands. Written only on the session's own thread, under the
// directory lock; other threads read it only under that lock.
struct Membership {
  bool hello = false;
  std::string version;
  bool inLobby = false;
  std::shared_ptr<Room> room;
  int actor = 0;
  // Joins by name that found nothing to enter, and when the next may come.
  int failedJoins = 0;
  std::chrono::steady_clock::time_point nextJoinAt{};
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `ticket`: its admission (its address); null in the fuzzer.
  Session(ServerContext& ctx, int shard, std::shared_ptr<Ticket> ticket = nullptr);
  virtual ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Queues a frame (any thread). A reader that owes more than the cap is dropped.
  void Send(const Frame& f) { Send(f->data(), f->size()); }
  // Queues one message made of two packed parts (a relay's own head and the
  // sender's bytes), copied into the queue: no allocation per message once
  // the queue has grown to its usual size.
  void Send(const void* head, size_t headSize, const void* body = nullptr, size_t bodySize = 0);
  // Closes with going-away (server shutdown); posts to the session's thread.
  void CloseGoingAway();

  Membership m;
  const uint64_t id;
  const int shard;
  // The client's address key ("" without a ticket).
  const std::string& Address() const;

 protected:
  // One WebSocket message of one or more protocol messages (own thread).
  void OnMessage(const uint8_t* data, size_t size);
  // The connection is over (own thread): out of the directory, off the
  // gauges. Every way out of a session ends here, exactly once.
  void Finished();
  // Drops the TCP connection and finishes (own thread).
  void Terminate();
  // Transport: start writing these bytes as one binary message; WriteDone follows.
  virtual void StartWrite(const void* data, size_t size) = 0;
  void WriteDone(bool ok);
  // Stops reading, sends what is queued (an error reply), then closes with the code.
  void CloseAfterReplies(uint16_t code, const char* reason);
  // Transport: a WebSocket close with a code; then Finished().
  virtual void CloseWith(uint16_t code, const char* reason) = 0;
  // Transport: drop the TCP connection at once.
  virtual void Abort() = 0;
  // Something arrived from the peer (a message or a control frame).
  void Heard();
  // Transport: the peer has been silent this long (as the shard's coarse
  // clock tells it, up to `every` too long): ping at half the idle time, close
  // at all of it.
  virtual void Silence(std::chrono::steady_clock::duration silent, std::chrono::milliseconds idle,
                       std::chrono::milliseconds every) = 0;
  std::chrono::steady_clock::time_point lastHeard_{};  // own thread
  bool pinged_ = false;                                // own thread
  // One message's worth of the rate; false when it is spent.
  bool TakeToken();
  // Over the rate inside a read (a control frame): dropped once the read returns.
  void OverTheRate();
  // Closes the connection with 1008 when it is still where it stands now
  // after ms (0: never): no hello, or no room, in time.
  void ArmDeadline(int ms, const char* why);

  ServerContext& ctx_;
  boost::asio::io_context::executor_type ex_;
  ShardCounters& counters_;
  bool closing_ = false;   // own thread: a close was started or asked for
  bool finished_ = false;  // own thread
  std::shared_ptr<Ticket> ticket_;
  ByteBudget bytes_;

 private:
  friend struct Shard;
  void Flush();
  bool TakeQueueLocked();  // under qmu_: moves the queue in flight; false when nothing is to start
  void StartInflight();
  void Reply(const Frame& f) { Send(f); }
  void Error(int code, const char* message);
  // After every message: a change between lobby and room moves the deadline
  // and the admission's view of the connection.
  void Placed();
  // Message handlers: false when the connection must close.
  bool Handle(int64_t opcode, Reader& r, uint32_t count, const uint8_t* msg);
  bool InRoomFor(int64_t roomId);

  // Rate limiter (own thread).
  double tokens_;
  std::chrono::steady_clock::time_point lastRefill_;
  bool rateClosing_ = false;
  // No hello or no room in time (own thread).
  boost::asio::steady_timer deadline_;
  bool placedInRoom_ = false, placedHello_ = false;

  // Outgoing queue (any thread, under qmu_).
  std::mutex qmu_;
  std::string queue_;  // packed messages back to back
  size_t queuedFrames_ = 0;
  bool writing_ = false;
  bool flushPosted_ = false;
  bool dropped_ = false;
  // A close waiting for the write in flight (own thread).
  uint16_t closeCode_ = 0;
  const char* closeReason_ = "";
  // The write in flight (own thread).
  std::string inflight_;
  size_t inflightFrames_ = 0;
};

}  // namespace lf::rooms
