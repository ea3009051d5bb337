// Session: one client connection after the WebSocket upgrade, seen from the
// protocol: it checks every message (shape, limits, rate, room), hands room
// operations to the Directory and keeps the capped outgoing queue. The
// transport (plain or TLS WebSocket) is the subclass in Transport.h.
//
// Threads: a session lives on one io thread (its shard). Send() may be called
// from any thread (another shard's writes a plain socket itself, under the
// queue lock); everything else runs on the session's own thread.
//
// The queue lock: a session's own while it is not in a room; while it is
// seated, its room's lock, which a relay holds already, so a relayed message
// takes one lock whoever sends it (see QueueLock).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "rules/Match.h"
#include "server/Protocol.h"

namespace lf::rooms {

struct Room;
struct ServerContext;
struct Shard;
struct ShardCounters;
class Ticket;

// WebSocket frame kinds the server writes.
namespace ws_op {
constexpr uint8_t kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;
}
// A server frame's header (final, unmasked) for a payload of n bytes, into
// out (10 bytes at most); its length.
inline size_t WsFrameHeader(uint8_t* out, uint8_t opcode, size_t n) {
  out[0] = static_cast<uint8_t>(0x80 | opcode);
  if (n < 126) {
    out[1] = static_cast<uint8_t>(n);
    return 2;
  }
  if (n < 65536) {
    out[1] = 126;
    out[2] = static_cast<uint8_t>(n >> 8);
    out[3] = static_cast<uint8_t>(n);
    return 4;
  }
  out[1] = 127;
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (56 - 8 * i));
  return 10;
}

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
  // Said the resuming protocol version in hello: numbered room messages, a
  // resume token with each seat. Set once, at hello.
  bool resume = false;
  // The seat's number and secret (its resume token), while in a room.
  uint64_t seat = 0;
  std::array<uint8_t, 16> secret{};
  // The connection is gone and the seat waits for its resume, counted
  // against the address it was held for.
  bool held = false;
  std::string heldFor;
  // Said the moving protocol version: follows a move to the room's node.
  bool follows = false;
  // Said the rotating protocol version: a resume gives the seat a new token.
  bool rotates = false;
  // A join (or a claim) waits for the shared directory's answer.
  bool matching = false;
  // The Host a client asked our front door for (through a trusted proxy
  // only; set before the session starts): a seat made here goes to the
  // node's own address when that is not the door's (Directory::EnterRoom).
  std::string doorHost;
  // The door says the player reached it by TLS (X-Forwarded-Proto: https).
  bool doorTls = false;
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
  // The seat this connection through the front door just took is handed to
  // the node's own address: what is queued now (the room-joined and the
  // seat's node) goes out, then the TCP connection is dropped with no close,
  // the seat held, and the client resumes it at that address. Posts to the
  // session's thread.
  void HandOver();
  bool HandingOver() const { return handingOver_; }
  // A room message [op, fields...] (`pre` then `body` packed, `fields` of
  // them), to a member of the room whose lock the caller holds (which is
  // then this queue's lock: nothing more is taken). To a resuming member it
  // is numbered and kept until acknowledged; past the bound the seat is lost.
  void SendRoom(int opcode, uint32_t fields, std::string_view pre, const void* body = nullptr, size_t bodySize = 0);
  // Entering (roomLock) or leaving (null) a room's members, under that
  // room's lock: from here on the queue is guarded by it, or by its own.
  void GuardQueueWith(std::recursive_mutex* roomLock);
  // Numbering for a new seat (entering a room), under the room's lock.
  void NewSeat();
  // Whether lastSeq is one this seat was sent and has not acknowledged past.
  bool SeqInRange(uint64_t lastSeq);
  // This connection takes the held seat of `old` (under the room's lock):
  // the numbering both ways, and what the client missed after lastSeq, which
  // is queued again in order.
  void TakeSeat(Session& old, uint64_t lastSeq);
  uint64_t LastSeqIn() const { return inSeq_; }
  // More went unacknowledged than the server keeps.
  bool SeatLost();
  // The client closed the connection itself (a close frame): a leave, not a drop.
  bool ClosedByPeer() const { return peerClosed_; }
  // Lets the last reference to this (finished) session go on its own thread.
  void PostRelease(std::shared_ptr<Session> self);
  // Runs fn on the session's own thread (an answer of the shared directory).
  void Post(std::function<void()> fn);
  // After a change between lobby and room (own thread): the deadline and the
  // admission's view of the connection follow.
  void Placed();
  // A seat reservation refused (own thread): counted, logged without the
  // token, answered, and the connection closed.
  void RefuseClaim(const char* why, bool directoryDown);
  // The referee's clock found this member late (own thread): removed from its
  // room as for a third illegal call, held seat or not (RefereeClock.cpp).
  void TurnTimedOut();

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
  // Transport: start writing `raw` (whole control frames, already framed)
  // and then `data` as one binary message (none when `size` is 0). True when
  // it all went out at once; otherwise WriteDone follows.
  virtual bool StartWrite(const void* raw, size_t rawSize, const void* data, size_t size) = 0;
  void WriteDone(bool ok);
  // How a transport took a frame it was handed to write at once.
  enum class Took { Unable, Done, Pending, Failed };
  // Transport, under the queue lock with nothing on its way, on the session's
  // own thread or (while wireFd_ is open) any shard's: one frame of `opcode`
  // made of `head` then `body`, written without waiting. Done: all of it is with the socket; Pending: the rest
  // follows and WriteDone after it; Failed: the connection is gone; Unable:
  // this transport cannot (the frame is queued and StartWrite takes it).
  virtual Took WriteNowLocked(uint8_t opcode, const void* head, size_t headSize, const void* body, size_t bodySize);
  // A control frame (own thread): ping, pong or close, written between
  // messages. A close is the last frame: nothing is queued after it.
  void SendControl(uint8_t opcode, const void* payload, size_t size);
  // Transport: the close frame has gone to the socket (own thread).
  virtual void CloseWritten() {}
  // The socket other shards' threads may write frames to at once (under the
  // queue lock, so it is never closed under them); -1: none, their frames go
  // through the session's own thread.
  void Wire(int fd);
  int wireFd_ = -1;  // under qmu_
  // Stops reading, sends what is queued (an error reply), then closes with the code.
  void CloseAfterReplies(uint16_t code, const char* reason);
  // Transport: a WebSocket close with a code; then Finished().
  virtual void CloseWith(uint16_t code, const char* reason) = 0;
  // Transport: drop the TCP connection at once.
  virtual void Abort() = 0;
  // Transport: throws away what the peer sent that was not read, so that a
  // drop that follows ends with a FIN after what was written, not a reset
  // that could discard it (a hand-over).
  virtual void DiscardUnread() {}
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
  Shard& home_;
  boost::asio::io_context::executor_type ex_;
  ShardCounters& counters_;
  bool closing_ = false;   // own thread: a close was started or asked for
  bool peerClosed_ = false;  // own thread: the client sent a close frame
  bool finished_ = false;  // own thread
  std::shared_ptr<Ticket> ticket_;
  ByteBudget bytes_;

 private:
  friend struct Shard;
  // Sends what is queued: on the session's own thread, or from another
  // shard's batch, where it goes to the socket at once when it can.
  void Flush();
  void FlushFromAnotherShard();
  // Queuing a frame, in two steps: under the queue lock (EnqueueLocked), and
  // what follows once it is released (Finish: a write started, a flush
  // scheduled, the session dropped).
  struct AfterSend {
    bool now = false, drop = false, failed = false, post = false;
    Shard* gatherOn = nullptr;
  };
  AfterSend EnqueueLocked(const void* head, size_t headSize, const void* body, size_t bodySize);
  void Finish(const AfterSend& a);
  bool TakeQueueLocked();  // under qmu_: moves the queue in flight; false when nothing is to start
  void StartInflight();
  // A write has ended (own thread): true when the next one has been taken.
  bool Completed(bool ok);
  // A frame the transport could not write (under qmu_): nothing more is sent,
  // and the session ends on its own thread (PostTerminate, after the locks).
  void WriteFailedLocked();
  void PostTerminate();
  void Reply(const Frame& f) { Send(f); }
  void Error(int code, const char* message);
  // Message handlers (each decodes its message with proto/): false when the
  // connection must close.
  bool Handle(int64_t opcode, Reader& r, uint32_t count);
  bool OnHello(Reader& r, uint32_t count);
  bool OnResume(Reader& r, uint32_t count);
  bool OnClaim(Reader& r, uint32_t count);
  bool OnAck(Reader& r, uint32_t count);
  bool OnJoinRandom(Reader& r, uint32_t count);
  bool OnJoinOrCreate(Reader& r, uint32_t count);
  bool OnJoin(Reader& r, uint32_t count);
  bool OnLeave(Reader& r, uint32_t count);
  bool OnSetFlag(int opcode, Reader& r, uint32_t count);
  bool OnRpc(Reader& r, uint32_t count);
  bool OnEvent(Reader& r, uint32_t count);
  // A refused message: counted and answered with an error (or with the
  // failure reply replyOp); the connection stays.
  bool Refuse(int code, const char* what);
  bool Refuse(const Fault& f) { return Refuse(f.code, f.text); }
  bool FailJoin(int replyOp, const Fault& f);
  bool InRoomFor(int64_t roomId);
  // The referee dropped a call of ours: counted, logged, answered; false when
  // that was one too many and the connection is closing.
  bool RefereeDropped(Rules::Reject why, int strikes, std::string_view method);
  // A numbered call or event from a resuming client: true to relay it;
  // false when it is a repeat (dropped) or the connection is closing.
  bool Numbered(int64_t seq, bool& relay);
  // The client's acknowledgement of what it has received.
  bool Acknowledged(uint64_t seq);
  // Tells a resuming client what it has sent that arrived (the shard's sweep).
  void AckIn();
  // The held seat's window (own thread, after Finished).
  void ArmHold(int ms);
  // The seat is given up for what went unacknowledged (own thread).
  void LoseSeat();
  // Numbered from the client (own thread): the last one relayed, and acknowledged.
  uint64_t inSeq_ = 0, ackSent_ = 0;

  // Rate limiter (own thread).
  double tokens_;
  std::chrono::steady_clock::time_point lastRefill_;
  bool rateClosing_ = false;
  // No hello or no room in time (own thread).
  boost::asio::steady_timer deadline_;
  bool placedInRoom_ = false, placedHello_ = false;

  // Outgoing queue (any thread, under the queue lock, "qmu_" below).
  // Changed only by a thread holding both the lock it was and the one it
  // becomes, so a QueueLock that still finds it after locking holds the
  // right one. Both are recursive: a room's lock is held again by whatever
  // its holder sends to a member. A room's lock is one of a fixed set that
  // outlives every session, so the pointer read before locking is never
  // to freed memory.
  std::recursive_mutex ownQueueMu_;
  std::atomic<std::recursive_mutex*> qmu_{&ownQueueMu_};
  class QueueLock {
   public:
    explicit QueueLock(Session& s);
    ~QueueLock() { mu_->unlock(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

   private:
    std::recursive_mutex* mu_;
  };
  std::string queue_;  // packed messages back to back
  size_t queuedFrames_ = 0;
  bool writing_ = false;
  bool flushPosted_ = false;
  bool dropped_ = false;
  // Control frames waiting (framed), and whether a close is among them; once
  // a close is queued no message is.
  std::string ctrl_;
  bool closeInCtrl_ = false, closeQueued_ = false;
  // The shard and read batch in which this session was last written to at once (under qmu_).
  const Shard* wroteBy_ = nullptr;
  uint64_t wroteInBatch_ = 0;
  // A close waiting for the write in flight (own thread).
  uint16_t closeCode_ = 0;
  const char* closeReason_ = "";
  bool closeFlushed_ = false;  // the queue at the close's time has gone out
  // The close after the replies is a drop that holds the seat (HandOver).
  bool handingOver_ = false;
  // What a close after replies ends in: a WebSocket close, or for a hand-over a drop.
  void EndAfterReplies(uint16_t code, const char* reason);
  // Numbered room messages to a resuming client (under qmu_): the last sent,
  // the last it acknowledged, and those in between, packed back to back.
  uint64_t outSeq_ = 0, ackedOut_ = 0;
  std::string unacked_;
  size_t unackedHead_ = 0;
  std::deque<uint32_t> unackedSizes_;
  bool seatLost_ = false;
  // The write in flight (own thread).
  std::string inflight_, inflightCtrl_;
  size_t inflightFrames_ = 0;
  bool inflightClose_ = false;  // under qmu_
};

}  // namespace lf::rooms
