/*
 * Turns a client's bytes into directory calls and room traffic into frames for its socket.
 * Incoming messages are split, charged against a rate and dispatched by op code. Outgoing frames
 * go straight to the socket when nothing waits ahead of them and are otherwise batched, one write
 * in flight at a time. Other shards' threads may send too, so the queue has a lock, which can be
 * the room's; closing and timers run on the session's own shard. Room frames for clients that can
 * resume are numbered and kept until acknowledged, so a new connection can replay them.
 */
#include "server/Session.h"

#include <algorithm>
#include <optional>

#include <boost/asio/post.hpp>

#include "server/Admission.h"
#include "server/ServerContext.h"

namespace lf::rooms {

namespace {
// The largest in-flight buffer whose storage Completed() keeps for reuse. One that has grown past
// 16384 bytes is freed, so a single burst does not pin memory for the life of the connection.
constexpr size_t kKeptQueueBytes = 16 * 1024;
}  // namespace

// A token bucket counted in bytes; a rate of zero or less means no limit. The cost is taken first,
// and the clock is read only when the balance falls below zero.
bool ByteBudget::Take(size_t n) {
  if (perSecond <= 0) return true;
  const double cost = static_cast<double>(n);
  tokens -= cost;
  if (tokens >= 0) return true;
  // Refilled only when it runs dry: no clock read per read while it lasts.
  const auto now = std::chrono::steady_clock::now();
  // The cost is given back, the elapsed time added, the sum capped at the burst, and the cost
  // taken again. With 1000 tokens left, a 4000-byte read half a second after the last refill at
  // 65536 a second gives 1000 + 32768 - 4000 = 29768. As the cap comes before the cost, a read
  // larger than the burst cannot pass.
  tokens = std::min(burst, tokens + cost + std::chrono::duration<double>(now - refilled).count() * perSecond) - cost;
  refilled = now;
  if (tokens < 0) over = true;
  return !over;
}

// The shard is chosen here and kept: executor, counters and deadline timer are taken from it, so
// the timer's handlers run on that shard's thread. Both budgets start full, which lets a new
// client send a burst at once.
Session::Session(ServerContext& ctx, int shardIndex, std::shared_ptr<Ticket> ticket)
    : id(ctx.nextSessionId.fetch_add(1, std::memory_order_relaxed)),
      shard(shardIndex),
      ctx_(ctx),
      home_(*ctx.shards[shardIndex]),
      ex_(ctx.shards[shardIndex]->ioc.get_executor()),
      counters_(ctx.shards[shardIndex]->counters),
      ticket_(std::move(ticket)),
      tokens_(ctx.opts.rateBurst),
      lastRefill_(std::chrono::steady_clock::now()),
      deadline_(ctx.shards[shardIndex]->ioc) {
  bytes_.perSecond = ctx.opts.bytesPerSecond;
  bytes_.burst = bytes_.tokens = ctx.opts.bytesBurst;
  bytes_.refilled = lastRefill_;
}

// Finished() gives up the ticket when a seat is held, and callers may still ask afterwards. The
// static string gives the returned reference something that outlives the call.
const std::string& Session::Address() const {
  static const std::string kNone;
  return ticket_ ? ticket_->Address() : kNone;
}

// One timer serves the successive phases, so arming it replaces the previous limit, and zero or
// less leaves it off. The handler holds a weak pointer, so a waiting timer does not keep the
// session alive. It keeps `why` as a bare pointer, so the text must outlive the wait, as a string
// literal does.
void Session::ArmDeadline(int ms, const char* why) {
  deadline_.cancel();
  if (ms <= 0) return;
  deadline_.expires_after(std::chrono::milliseconds(ms));
  deadline_.async_wait([w = weak_from_this(), why](const boost::system::error_code& ec) {
    auto self = w.lock();
    if (ec || !self || self->finished_ || self->closing_) return;
    self->counters_.Add(self->counters_.deadlineCloses, 1);
    self->ctx_.log.info("session {}: {}; closed", self->id, why);
    self->CloseWith(close_code::kPolicy, why);
  });
}

// Called after each handled message, but acts only when the hello state or room membership has
// changed. A refused join changes neither and returns early, so a client cannot extend its time in
// the lobby by sending messages; leaving a room starts the full time again.
void Session::Placed() {
  const bool inRoom = m.room != nullptr;
  if (m.hello == placedHello_ && inRoom == placedInRoom_) return;
  placedHello_ = m.hello;
  if (inRoom != placedInRoom_ && ticket_) ticket_->SetInRoom(inRoom);
  placedInRoom_ = inRoom;
  if (inRoom) deadline_.cancel();
  else ArmDeadline(ctx_.opts.joinTimeoutMs, "no room joined in time");
}

// The flag makes this count and log once, even if more control frames arrive before the session
// ends. Terminate() is posted, so it runs after the caller has returned and not in the middle of
// its work.
void Session::OverTheRate() {
  if (rateClosing_) return;
  rateClosing_ = true;
  counters_.Add(counters_.rateCloses, 1);
  ctx_.log.warn("session {}: over {} messages a second (control frames); disconnected", id, ctx_.opts.ratePerSecond);
  boost::asio::post(ex_, [self = shared_from_this()] { self->Terminate(); });
}

void Session::Send(const void* head, size_t headSize, const void* body, size_t bodySize) {
  AfterSend after;
  {
    QueueLock lk(*this);
    after = EnqueueLocked(head, headSize, body, bodySize);
  }
  // The lock covers only the decision. Starting a write or scheduling a flush happens after it is
  // released, since completing a write takes the queue lock again.
  Finish(after);
}

// Writes or queues one frame under the queue lock and returns what is left to do once the lock is
// released. After a drop or a queued close, frames are discarded silently, so the drop is reported
// to one caller only.
Session::AfterSend Session::EnqueueLocked(const void* head, size_t headSize, const void* body, size_t bodySize) {
  AfterSend a;
  if (dropped_ || closeQueued_) return a;
  if (queue_.size() + headSize + bodySize > ctx_.opts.maxQueueBytes) {
    // A reader this far behind is not coming back; memory is not its to take.
    dropped_ = true;
    a.drop = true;
    // Swapping with a temporary gives the storage back, where clear() would keep the capacity.
    std::string().swap(queue_);
    queuedFrames_ = 0;
    return a;
  }
  const bool own = ex_.running_in_this_thread();
  // The shard whose thread sends: this session's own, or the sender's
  // (a relay from another shard writes to this socket itself when it can).
  Shard* here = own ? &home_ : Shard::Current();
  // Nothing queued or on its way: the frame goes to the socket now, from
  // the sender's own bytes. Within a read batch only the first goes so;
  // the rest gather for one write at the batch's end.
  const bool wroteHere = here && here->batching && wroteBy_ == here && wroteInBatch_ == here->batch;
  Took took = Took::Unable;
  // A direct write needs an idle connection: with a write under way, a flush pending or bytes
  // queued, this frame would overtake older ones. Another shard's thread also needs a wired
  // descriptor, as it cannot use this session's own write path.
  if (here && !wroteHere && !writing_ && !flushPosted_ && queue_.empty() && ctrl_.empty() && (own || wireFd_ >= 0))
    took = WriteNowLocked(ws_op::kBinary, head, headSize, body, bodySize);
  switch (took) {
    // The socket took the frame but has not finished with it. Setting writing_ makes later frames
    // queue up until Completed() clears it, and the zero keeps this frame from being counted again
    // there.
    case Took::Pending:
      writing_ = true;
      inflightFrames_ = 0;  // counted here
      [[fallthrough]];
    case Took::Done:
      here->counters.Add(here->counters.framesOut, 1);
      here->counters.Add(here->counters.bytesOut, headSize + bodySize);
      wroteBy_ = here;
      wroteInBatch_ = here->batch;
      break;
    case Took::Failed:
      WriteFailedLocked();
      a.failed = true;
      break;
    case Took::Unable:
      queue_.append(static_cast<const char*>(head), headSize);
      if (bodySize) queue_.append(static_cast<const char*>(body), bodySize);
      ++queuedFrames_;
      // One wake-up is enough for however many frames gather. With a write in flight, Completed()
      // picks the queue up; with a flush pending, that flush does. Otherwise the frame waits for
      // the end of the sender's batch, goes out now on the session's own thread, or is passed to
      // the session's shard.
      if (!writing_ && !flushPosted_) {
        if (here && here->batching && (own || wroteHere)) flushPosted_ = true, a.gatherOn = here;
        else if (own) a.now = TakeQueueLocked();
        else flushPosted_ = a.post = true;
      }
      break;
  }
  return a;
}

// Carries out what EnqueueLocked() decided, after the queue lock is released. Direct writing is
// chosen only on the session's own thread, so StartInflight() may be called here without a post.
void Session::Finish(const AfterSend& a) {
  if (a.now) {
    StartInflight();
  } else if (a.gatherOn) {
    a.gatherOn->gathered.push_back(shared_from_this());
  } else if (a.drop) {
    // The sender may be on another shard's thread or hold a room's lock, so the ending is posted
    // to the session's own thread. By the time it runs the session may have finished for another
    // reason, hence the check.
    boost::asio::post(ex_, [self = shared_from_this()] {
      if (self->finished_) return;
      self->counters_.Add(self->counters_.slowDisconnects, 1);
      self->ctx_.log.warn("session {}: outgoing queue over {} bytes; disconnected as a slow reader", self->id,
                          self->ctx_.opts.maxQueueBytes);
      self->Terminate();
    });
  } else if (a.failed) {
    PostTerminate();
  } else if (a.post) {
    ctx_.shards[shard]->ScheduleFlush(shared_from_this());
  }
}

// Senders on other shards test and use the descriptor under this same lock. Once this returns,
// none of them is in the middle of a write with the old value. A negative value keeps them from
// writing directly.
void Session::Wire(int fd) {
  QueueLock lk(*this);
  wireFd_ = fd;
}

// Answers that nothing can be written on the spot and that no byte was taken. The callers then
// fall back to their buffers: EnqueueLocked() to the queue, SendControl() to ctrl_, and another
// shard's flush to the home shard.
Session::Took Session::WriteNowLocked(uint8_t, const void*, size_t, const void*, size_t) { return Took::Unable; }

void Session::PostTerminate() {
  boost::asio::post(ex_, [self = shared_from_this()] {
    if (!self->finished_) self->Terminate();
  });
}

// Marks the connection dead for senders and frees what waited. It runs under the queue lock and
// does not end the session; each caller posts Terminate() after releasing the lock.
void Session::WriteFailedLocked() {
  dropped_ = true;
  std::string().swap(queue_);
  queuedFrames_ = 0;
  ctrl_.clear();
}

// Control frames bypass the message queue, so a ping or pong is not held up behind room traffic.
// It must run on the session's own thread, because it may start a write itself.
void Session::SendControl(uint8_t opcode, const void* payload, size_t size) {
  bool now = false, closeOut = false, failed = false;
  {
    QueueLock lk(*this);
    if (dropped_ || closeQueued_) return;
    const bool close = opcode == ws_op::kClose;
    if (close) {
      // The last frame: what waits behind it is not sent.
      closeQueued_ = true;
      queue_.clear();
      queuedFrames_ = 0;
    }
    Took took = Took::Unable;
    // Queued messages are no obstacle, since a control frame may travel between two whole
    // messages. Earlier control frames are, as this one must not overtake them.
    if (!writing_ && ctrl_.empty()) took = WriteNowLocked(opcode, payload, size, nullptr, 0);
    switch (took) {
      case Took::Done:
        closeOut = close;
        break;
      case Took::Pending:
        writing_ = true;
        inflightFrames_ = 0;
        inflightClose_ = close;
        break;
      case Took::Failed:
        WriteFailedLocked();
        failed = true;
        break;
      case Took::Unable: {
        // A server's WebSocket header takes at most 10 bytes: two fixed ones and up to eight of
        // extended length, with no mask. Control frames are stored complete with their headers,
        // because several can stand back to back in ctrl_ while queue_ goes out as the payload of
        // a single message.
        uint8_t h[10];
        ctrl_.append(reinterpret_cast<const char*>(h), WsFrameHeader(h, opcode, size));
        if (size) ctrl_.append(static_cast<const char*>(payload), size);
        closeInCtrl_ = closeInCtrl_ || close;
        now = TakeQueueLocked();
        break;
      }
    }
  }
  if (failed) PostTerminate();
  if (now) StartInflight();
  if (closeOut) CloseWritten();
}

// Sends a room frame to this member. The head is built per receiver, as its sequence number
// belongs to the seat, while the body is shared. The caller holds the room's lock, so numbering,
// keeping and queueing happen in one order for the whole room.
void Session::SendRoom(int opcode, uint32_t fields, std::string_view pre, const void* body, size_t bodySize) {
  bool lost = false;
  AfterSend after;
  Writer h(0);
  {
    // A member's queue lock is its room's, which the caller holds: nothing
    // more is taken. Only a session that is no member would take its own.
    std::optional<QueueLock> own;
    if (qmu_.load(std::memory_order_relaxed) == &ownQueueMu_) own.emplace(*this);
    if (!m.resume) {
      EncodeRoomHead(h, opcode, fields, false, 0);
      h.Raw(pre.data(), pre.size());
    } else {
      // Numbered, and kept for a resume.
      EncodeRoomHead(h, opcode, fields, true, ++outSeq_);
      h.Raw(pre.data(), pre.size());
      const size_t size = h.Bytes().size() + bodySize;
      if (!seatLost_) {
        // Only bytes past the acknowledged front count. With a limit of 65536, 70000 stored bytes
        // and 10000 acknowledged, 60000 are owed: a frame of 5000 still fits, one of 6000 loses
        // the seat. Numbers go on rising after that, but nothing more is kept.
        if (unacked_.size() - unackedHead_ + size > ctx_.opts.resumeBufferBytes) {
          // Kept for a client that does not acknowledge (or a seat held too
          // long for a busy room): memory is not its to take.
          seatLost_ = lost = true;
          std::string().swap(unacked_);
          unackedHead_ = 0;
          unackedSizes_.clear();
        } else {
          unacked_.append(h.Bytes());
          if (bodySize) unacked_.append(static_cast<const char*>(body), bodySize);
          unackedSizes_.push_back(static_cast<uint32_t>(size));
        }
      }
    }
    // The copy for a resume is made before this call, which discards the frame if the connection
    // has already dropped. That order lets a held seat go on collecting what its client misses.
    after = EnqueueLocked(h.Bytes().data(), h.Bytes().size(), body, bodySize);
  }
  // Losing the seat goes through the directory or closes the connection, so it is posted to the
  // session's thread instead of running under the caller's room lock.
  if (lost) boost::asio::post(ex_, [self = shared_from_this()] { self->LoseSeat(); });
  Finish(after);
}

// The mutex to use can change between reading the pointer and getting the lock, as when the
// session joins a room. The pointer is therefore checked again once the lock is held, and on a
// mismatch the loop tries the new mutex.
Session::QueueLock::QueueLock(Session& s) {
  for (;;) {
    mu_ = s.qmu_.load(std::memory_order_acquire);
    mu_->lock();
    // Moved meanwhile (by a thread that held this lock): the other one.
    if (s.qmu_.load(std::memory_order_relaxed) == mu_) return;
    mu_->unlock();
  }
}

// Switches the queue between the room's lock and the session's own; null means back to its own.
// With both held during the switch, no thread can be inside the queue under either one.
void Session::GuardQueueWith(std::recursive_mutex* roomLock) {
  // The caller holds the room's lock: with this one, both.
  std::lock_guard own(ownQueueMu_);
  qmu_.store(roomLock ? roomLock : &ownQueueMu_, std::memory_order_release);
}

// Starts the numbering of a fresh seat in both directions. SendRoom() raises the counter before
// using it, so the first room frame carries number 1, and Numbered() likewise expects 1 from the
// client.
void Session::NewSeat() {
  QueueLock lk(*this);
  outSeq_ = ackedOut_ = 0;
  unacked_.clear();
  unackedHead_ = 0;
  unackedSizes_.clear();
  seatLost_ = false;
  inSeq_ = ackSent_ = 0;
}

// Tells whether a resume from this number can be served in full. With 5 acknowledged and 9 sent, 5
// to 9 are accepted: below that the kept frames are gone, and 10 was not sent yet.
bool Session::SeqInRange(uint64_t lastSeq) {
  QueueLock lk(*this);
  return !seatLost_ && lastSeq >= ackedOut_ && lastSeq <= outSeq_;
}

bool Session::SeatLost() {
  QueueLock lk(*this);
  return seatLost_;
}

// Drops kept frames up to and including seq; false means the number was not sent. With 3
// acknowledged and kept sizes 40, 60 and 100, seq 5 moves the front by 100 bytes, half of the 200
// stored, so they are erased. An older number changes nothing.
bool Session::Acknowledged(uint64_t seq) {
  QueueLock lk(*this);
  if (seq > outSeq_) return false;
  while (ackedOut_ < seq && !unackedSizes_.empty()) {
    unackedHead_ += unackedSizes_.front();
    unackedSizes_.pop_front();
    ++ackedOut_;
  }
  // After a lost seat there are no sizes left to pop, and the loop stops early. The counter still
  // has to follow the client.
  ackedOut_ = std::max(ackedOut_, seq);
  // The acknowledged front goes once it is half of what is kept.
  if (unackedHead_ > 0 && unackedHead_ * 2 >= unacked_.size()) {
    unacked_.erase(0, unackedHead_);
    unackedHead_ = 0;
  }
  return true;
}

// Moves a dropped connection's seat to this one and replays what the client lacks. The result of
// the first call is ignored, so lastSeq must already be known to be in range. The counters move
// along with the bytes, so the next room frame continues the old numbering.
void Session::TakeSeat(Session& old, uint64_t lastSeq) {
  old.Acknowledged(lastSeq);
  std::string replay;
  size_t frames = 0;
  {
    // This seat's lock is the room's, held; the old connection's is its own again.
    QueueLock mine(*this), theirs(old);
    outSeq_ = old.outSeq_;
    ackedOut_ = old.ackedOut_;
    unacked_.swap(old.unacked_);
    unackedHead_ = old.unackedHead_;
    unackedSizes_.swap(old.unackedSizes_);
    seatLost_ = false;
    // Copied, not moved: the frames stay in unacked_ until the client acknowledges them, in case
    // this connection drops too. They are already numbered, which is why they go out through
    // Send() and not SendRoom().
    replay.assign(unacked_, unackedHead_, std::string::npos);
    frames = unackedSizes_.size();
  }
  // Calls the client repeats after the resume are recognised against this number. Setting both
  // alike keeps AckIn() quiet until something new arrives.
  inSeq_ = ackSent_ = old.inSeq_;
  m.seat = old.m.seat;
  m.secret = old.m.secret;
  old.m.secret.fill(0);
  // What the client missed, in order, before anything newer (the room's lock is held).
  if (frames) Send(replay.data(), replay.size());
}

// The empty handler exists for its capture. The reference is let go on this session's shard
// thread, so if it is the last one, the destructor runs there and not on the caller's thread.
void Session::PostRelease(std::shared_ptr<Session> self) {
  boost::asio::post(ex_, [self = std::move(self)] {});
}

void Session::Post(std::function<void()> fn) { boost::asio::post(ex_, std::move(fn)); }

// The answer to a claim can come after the session has ended or begun to close, and is then
// ignored. An unavailable directory is not the client's fault, so it costs no guess and closes
// with try again later; a refused reservation is charged to the address.
void Session::RefuseClaim(const char* why, bool directoryDown) {
  if (finished_ || closing_) return;
  counters_.Add(counters_.refused, 1);
  // Never the token itself in the log.
  ctx_.log.info("session {} from {}: seat reservation refused: {}", id, Address(), why);
  if (directoryDown) {
    Error(code::kDirectoryDown, why);
    CloseAfterReplies(close_code::kTryAgainLater, "directory unavailable");
    return;
  }
  ctx_.gauges.resumesRefused.fetch_add(1, std::memory_order_relaxed);
  ctx_.admission.TakeGuess(Address(), std::chrono::steady_clock::now());
  Error(code::kResumeRefused, why);
  CloseAfterReplies(close_code::kResumeRefused, "reservation refused");
}

// Acknowledges what the client has sent, with one frame for everything since the last time. If
// calls 10, 11 and 12 arrived after 9 was acknowledged, a single ack of 12 covers them. The
// shard's sweep calls this regularly.
void Session::AckIn() {
  if (!m.resume || inSeq_ == ackSent_ || closing_ || finished_) return;
  ackSent_ = inSeq_;
  Writer w(16);
  w.Array(2).Int(op::kAckIn).Int(static_cast<int64_t>(inSeq_));
  Send(w.Bytes().data(), w.Bytes().size());
}

// Reuses the deadline timer after the connection has finished, now to limit how long the seat is
// held. Unlike ArmDeadline(), the handler does not test finished_, which is already set at this
// point.
void Session::ArmHold(int ms) {
  deadline_.expires_after(std::chrono::milliseconds(ms));
  deadline_.async_wait([w = weak_from_this()](const boost::system::error_code& ec) {
    auto self = w.lock();
    if (ec || !self) return;
    self->ctx_.directory.ReleaseHeld(*self, "not resumed in time");
  });
}

// Posted by SendRoom(), so the session may have changed state since. A held seat without a
// connection is released, a live connection is closed with the reason, and one that is already
// closing is left to finish.
void Session::LoseSeat() {
  ctx_.gauges.seatsLost.fetch_add(1, std::memory_order_relaxed);
  ctx_.log.warn("session {}: over {} bytes unacknowledged; its seat is lost", id, ctx_.opts.resumeBufferBytes);
  if (finished_) ctx_.directory.ReleaseHeld(*this, "lost: too much unacknowledged");
  else if (!closing_) CloseWith(close_code::kSeatLost, "seat lost");
}

// Callable from any thread. The session is added and the need for a drain decided under one lock,
// so a burst of senders posts a single Drain().
void Shard::ScheduleFlush(std::shared_ptr<Session> s) {
  bool postIt = false;
  {
    std::lock_guard lk(inboxMu_);
    inbox_.push_back(std::move(s));
    postIt = !drainPosted_;
    drainPosted_ = true;
  }
  if (postIt) boost::asio::post(ioc, [this] { Drain(); });
}

thread_local Shard* Shard::current_ = nullptr;

// Batching is switched off before the loop. A send made during these flushes then cannot add to
// `gathered` while it is being walked, which could invalidate the iteration.
void Shard::EndBatch() {
  batching = false;
  for (auto& s : gathered) s->Flush();
  gathered.clear();  // keeps its capacity for the next batch
}

// The flag is cleared in the same locked step as the swap: a session added later posts a new drain
// and is not stranded. Flushing happens without the inbox lock, so other shards can go on
// scheduling.
void Shard::Drain() {
  {
    std::lock_guard lk(inboxMu_);
    draining_.swap(inbox_);
    drainPosted_ = false;
  }
  for (auto& s : draining_) s->Flush();
  draining_.clear();  // keeps its capacity for the next burst
}

void Shard::StartSweep(std::chrono::milliseconds idle) {
  // Without an idle time-out silence closes nothing, but the sweep still
  // acknowledges numbered clients and cuts a close that is never answered.
  const bool timed = idle.count() > 0;
  idle_ = timed ? idle : std::chrono::hours(24 * 365);
  // An eighth of the idle time, held between 10 and 1000 ms. An idle time of 10000 gives 1250 and
  // so becomes 1000; 2000 gives 250; 40 gives 5 and becomes 10.
  every_ = timed ? std::clamp(idle / 8, std::chrono::milliseconds(10), std::chrono::milliseconds(1000))
                 : std::chrono::milliseconds(1000);
  sweepTimer_ = std::make_unique<boost::asio::steady_timer>(ioc);
  now = std::chrono::steady_clock::now();
  Sweep();
}

// Waits one interval, looks after the shard's sessions, then arms itself again, so two rounds
// cannot overlap. An error, such as a cancelled timer, ends the chain.
void Shard::Sweep() {
  sweepTimer_->expires_after(every_);
  sweepTimer_->async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    now = std::chrono::steady_clock::now();
    // A session may finish (and leave the map) while it is looked at.
    for (auto& [id, w] : sessions)
      if (auto s = w.lock()) sweeping_.push_back(std::move(s));
    for (auto& s : sweeping_) {
      // Acknowledging comes first, because the silence check may close the session, and AckIn()
      // does nothing on a closing one.
      s->AckIn();
      s->Silence(now - s->lastHeard_, idle_, every_);
    }
    sweeping_.clear();
    Sweep();
  });
}

// Stores the shard's coarse clock, which is as old as the last sweep, instead of reading the time
// on each call. Silence can therefore be overstated by about one sweep interval.
void Session::Heard() {
  lastHeard_ = ctx_.shards[shard]->now;
  pinged_ = false;
}

void Session::CloseGoingAway() {
  boost::asio::post(ex_, [self = shared_from_this()] {
    if (!self->closing_ && !self->finished_) self->CloseWith(close_code::kGoingAway, "server shutting down");
  });
}

// The flag has to be set before the close begins, because EndAfterReplies() and Terminate() both
// branch on it. With it set, the code and reason given here are not sent to the client.
void Session::HandOver() {
  Post([self = shared_from_this()] {
    if (self->closing_ || self->finished_) return;
    self->handingOver_ = true;
    self->CloseAfterReplies(close_code::kGoingAway, "handed over to the node's own address");
  });
}

void Session::EndAfterReplies(uint16_t code, const char* reason) {
  // No close frame: to the client a dropped connection, which it resumes.
  if (handingOver_) {
    DiscardUnread();
    Terminate();
  } else CloseWith(code, reason);
}

// Closes once queued replies have gone out, so that a client can read why. An idle connection
// closes right away; otherwise the code and reason are stored and Completed() acts on them. The
// reason is kept as a pointer and must outlive the write.
void Session::CloseAfterReplies(uint16_t code, const char* reason) {
  if (closing_ || finished_) return;
  bool idle = false;
  {
    QueueLock lk(*this);
    idle = !writing_ && queue_.empty();
  }
  if (idle) {
    EndAfterReplies(code, reason);
    return;
  }
  closeCode_ = code;
  closeReason_ = reason;
  closing_ = true;  // reads stop here; the close follows the write
  // If no write is under way this starts the queued replies; if one is, it does nothing and
  // Completed() takes them next.
  Flush();
}

// Moves what waits into the in-flight buffers and claims the connection's single write. A caller
// that gets true must go on to StartInflight(), as writing_ stays set until a completion clears
// it.
bool Session::TakeQueueLocked() {
  if (writing_ || dropped_ || (queue_.empty() && ctrl_.empty())) return false;
  inflight_.swap(queue_);  // both keep their storage for the next turn
  queue_.clear();
  inflightCtrl_.swap(ctrl_);
  ctrl_.clear();
  inflightClose_ = closeInCtrl_;
  closeInCtrl_ = false;
  inflightFrames_ = queuedFrames_;
  queuedFrames_ = 0;
  writing_ = true;
  return true;
}

// Runs on the session's shard or, at the end of a batch, on the sender's. The pending mark is
// cleared before the queue is taken, so a frame queued later asks for a new flush.
void Session::Flush() {
  if (!ex_.running_in_this_thread()) {
    FlushFromAnotherShard();
    return;
  }
  if (finished_) return;
  {
    QueueLock lk(*this);
    flushPosted_ = false;
    if (!TakeQueueLocked()) return;
  }
  StartInflight();
}

void Session::FlushFromAnotherShard() {
  bool post = false, failed = false;
  {
    QueueLock lk(*this);
    flushPosted_ = false;
    // A write on its way takes the queue when it is done.
    if (dropped_ || writing_ || queue_.empty()) return;
    Shard* here = Shard::Current();
    ShardCounters& c = here ? here->counters : counters_;
    // The queue goes out as one binary message, written from this thread. Waiting control frames
    // rule that out: they are raw frames of their own and go through the home shard.
    const Took took = wireFd_ >= 0 && ctrl_.empty() ? WriteNowLocked(ws_op::kBinary, queue_.data(), queue_.size(), nullptr, 0)
                                                    : Took::Unable;
    switch (took) {
      case Took::Pending:
        writing_ = true;
        inflightFrames_ = 0;
        [[fallthrough]];
      case Took::Done:
        c.Add(c.framesOut, queuedFrames_);
        c.Add(c.bytesOut, queue_.size());
        queue_.clear();
        queuedFrames_ = 0;
        break;
      case Took::Failed:
        WriteFailedLocked();
        failed = true;
        break;
      case Took::Unable:
        // The mark is set again while the lock is still held, so no other sender schedules a
        // second flush before the home shard gets to this one.
        flushPosted_ = post = true;
        break;
    }
  }
  if (failed) PostTerminate();
  if (post) home_.ScheduleFlush(shared_from_this());
}

void Session::StartInflight() {
  // Everything queued goes out as one WebSocket message: one write, one
  // syscall. A write that the socket took at once is followed by the next
  // batch straight away.
  while (StartWrite(inflightCtrl_.data(), inflightCtrl_.size(), inflight_.data(), inflight_.size()))
    if (!Completed(true)) return;
}

void Session::WriteDone(bool ok) {
  if (Completed(ok)) StartInflight();
}

// Settles a finished write; true means another batch has been taken and the caller must start it.
// The in-flight buffers can be cleared without the lock, because writing_ is still set and keeps
// others from swapping them.
bool Session::Completed(bool ok) {
  if (ok) {
    counters_.Add(counters_.framesOut, inflightFrames_);
    counters_.Add(counters_.bytesOut, inflight_.size());
  }
  inflight_.clear();
  inflightCtrl_.clear();
  inflightFrames_ = 0;
  // A burst's storage is not kept for ever.
  if (inflight_.capacity() > kKeptQueueBytes) std::string().swap(inflight_);
  bool next = false, closeOut = false;
  {
    QueueLock lk(*this);
    writing_ = false;
    closeOut = ok && inflightClose_;
    inflightClose_ = false;
    // The next batch under the same lock, unless the connection is ending.
    // A close asked for while a write was in flight still sends what was
    // queued before it (the reply that explains the close), once.
    if (ok && !finished_ && (!closeCode_ || !closeFlushed_)) {
      if (closeCode_) closeFlushed_ = true;
      next = TakeQueueLocked();
    }
  }
  if (!ok) {
    // Reads may have stopped already (a close after replies): nothing else
    // would end the session.
    Terminate();
    return false;
  }
  if (closeOut) CloseWritten();
  if (next) return true;
  if (closeCode_) {
    const uint16_t code = closeCode_;
    closeCode_ = 0;
    closing_ = false;  // lets the transport start its close
    EndAfterReplies(code, closeReason_);
  }
  return false;
}

void Session::Terminate() {
  if (handingOver_) {
    // The seat is held before the socket closes: the client resumes at the
    // node's own address the moment it sees the drop, and must find it held.
    auto self = shared_from_this();
    Finished();
    Abort();
    return;
  }
  Abort();
  Finished();
}

// Runs its body once, whichever path ends the session. The directory is told first and answers
// whether the seat is held for a resume. Marking the queue dropped stops frames going to the
// socket, but the kept room frames are left alone, so a held seat can still be resumed.
void Session::Finished() {
  if (finished_) return;
  finished_ = true;
  deadline_.cancel();
  const bool held = ctx_.directory.Gone(*this);
  ctx_.shards[shard]->sessions.erase(id);
  ctx_.gauges.connections.fetch_sub(1, std::memory_order_relaxed);
  {
    QueueLock lk(*this);
    dropped_ = true;
    wireFd_ = -1;
    std::string().swap(queue_);
    queuedFrames_ = 0;
  }
  if (held) {
    // The socket is closed: it no longer counts against its address.
    ticket_.reset();
    ArmHold(ctx_.opts.resumeGraceMs);
  }
}

void Session::Error(int code, const char* message) {
  Writer w;
  Failure{op::kError, code, message}.Encode(w);
  Reply(w.ToFrame());
}

// A token bucket for messages, one token each; a rate of zero or less means no limit. Fractions
// are kept on refusal: at 200 a second, 0.4 left plus 2 ms gives 0.8 and is refused, and another 2
// ms gives 1.2, which passes and leaves 0.2.
bool Session::TakeToken() {
  if (ctx_.opts.ratePerSecond <= 0) return true;
  const auto now = std::chrono::steady_clock::now();
  const double dt = std::chrono::duration<double>(now - lastRefill_).count();
  lastRefill_ = now;
  tokens_ = std::min(ctx_.opts.rateBurst, tokens_ + dt * ctx_.opts.ratePerSecond);
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

// Answers a call the referee did not relay. Below the strike limit the client gets an error and
// stays, and true lets reading go on; at the limit it leaves the room and the connection closes.
bool Session::RefereeDropped(Rules::Reject why, int strikes, std::string_view method) {
  counters_.Add(counters_.refereeDropped[static_cast<size_t>(why)], 1);
  // Named by hash only: a hidden room's name is its password.
  const std::string room = m.room ? ctx_.hasher.Short(m.room->name) : std::string("-");
  ctx_.log.warn("room {}: remote call {} of actor {} dropped by the referee: {} ({} of {})", room, Printable(method),
                m.actor, Rules::ReasonText(why), strikes, Referee::kStrikes);
  if (strikes < Referee::kStrikes) {
    Error(code::kIllegalCall, "a game call the rules do not allow; not relayed");
    return true;
  }
  counters_.Add(counters_.refereeExpelled, 1);
  ctx_.log.warn("room {}: actor {} removed by the referee after {} illegal game calls", room, m.actor, strikes);
  ctx_.directory.Expel(*this);
  Error(code::kRemoved, "removed from the room for illegal game calls");
  CloseAfterReplies(close_code::kPolicy, "illegal game calls");
  return false;
}

// Checks a call's number; false means the session is closing. After 7, a repeated 7 is accepted
// but not relayed, 8 is relayed, and 9 closes the connection because 8 is missing. Zero and
// negative numbers fail both tests and are refused as well.
bool Session::Numbered(int64_t seq, bool& relay) {
  relay = false;
  if (seq >= 1 && static_cast<uint64_t>(seq) <= inSeq_) return true;  // sent again after a resume: relayed once already
  if (static_cast<uint64_t>(seq) == inSeq_ + 1) {
    inSeq_ = static_cast<uint64_t>(seq);
    relay = true;
    return true;
  }
  counters_.Add(counters_.refused, 1);
  ctx_.log.info("session {}: sequence number {} after {}; closed", id, seq, inSeq_);
  Error(code::kSeqOutOfRange, "a sequence number out of order");
  CloseAfterReplies(close_code::kSeqOutOfRange, "sequence out of range");
  return false;
}

bool Session::InRoomFor(int64_t roomId) { return m.room && static_cast<int64_t>(m.room->id) == roomId; }

// One WebSocket message may hold several MessagePack values back to back, and each costs a token
// of its own. Handling stops as soon as the session starts to close, leaving the rest unread.
void Session::OnMessage(const uint8_t* data, size_t size) {
  counters_.Add(counters_.bytesIn, size);
  if (size == 0) {
    // Nothing to do, but not free: an empty message costs one from the rate.
    counters_.Add(counters_.refused, 1);
    if (!TakeToken()) {
      counters_.Add(counters_.rateCloses, 1);
      ctx_.log.warn("session {}: over {} messages a second; closed", id, ctx_.opts.ratePerSecond);
      CloseAfterReplies(close_code::kPolicy, "rate limit");
    }
    return;
  }
  Reader all(data, size);
  while (!all.AtEnd() && !closing_) {
    const size_t start = all.Offset();
    // Finding the end of the value first is what allows the next one to be read even if this one
    // has a bad shape. Without a known end there is no place to resume, so malformed data closes
    // the connection.
    if (!all.Skip(4)) {
      counters_.Add(counters_.refused, 1);
      ctx_.log.info("session {}: malformed MessagePack; closed", id);
      CloseWith(close_code::kProtocolError, "malformed message");
      return;
    }
    const size_t end = all.Offset();
    counters_.Add(counters_.framesIn, 1);
    if (!TakeToken()) {
      counters_.Add(counters_.refused, 1);
      counters_.Add(counters_.rateCloses, 1);
      ctx_.log.warn("session {}: over {} messages a second; closed", id, ctx_.opts.ratePerSecond);
      Error(code::kRateLimited, "too many messages");
      CloseAfterReplies(close_code::kPolicy, "rate limit");
      return;
    }
    // A reader limited to this one value keeps a handler from running on into the next message.
    Reader r(data + start, end - start);
    uint32_t count = 0;
    int64_t opcode = 0;
    if (!r.ArrayHeader(count) || count == 0 || !r.Int(opcode)) {
      counters_.Add(counters_.refused, 1);
      Error(code::kBadShape, "a message is an array that starts with its op code");
      continue;
    }
    if (!Handle(opcode, r, count)) return;
    Placed();
  }
}

// Returns true so that a handler can pass it straight back: the message is refused, but the
// connection stays open.
bool Session::Refuse(int code, const char* what) {
  counters_.Add(counters_.refused, 1);
  Error(code, what);
  return true;
}

// Like Refuse(), but the failure is sent under the op code of the join or create reply, so the
// client can tell which request failed.
bool Session::FailJoin(int replyOp, const Fault& f) {
  counters_.Add(counters_.refused, 1);
  Writer w;
  Failure{replyOp, f.code, f.text}.Encode(w);
  Reply(w.ToFrame());
  return true;
}

// Dispatches one message. False from a handler means the session is closing and stops the loop in
// OnMessage(); true means carry on, even after a refusal.
bool Session::Handle(int64_t opcode, Reader& r, uint32_t count) {
  if (!m.hello && opcode != op::kHello) {
    counters_.Add(counters_.refused, 1);
    Error(code::kHelloFirst, "the first message is hello");
    CloseAfterReplies(close_code::kPolicy, "hello first");
    return false;
  }
  switch (opcode) {
    case op::kHello: return OnHello(r, count);
    case op::kResume: return OnResume(r, count);
    case op::kClaim: return OnClaim(r, count);
    case op::kAck: return OnAck(r, count);
    case op::kJoinRandom: return OnJoinRandom(r, count);
    case op::kJoinOrCreate: return OnJoinOrCreate(r, count);
    case op::kJoin: return OnJoin(r, count);
    case op::kLeave: return OnLeave(r, count);
    case op::kSetOpen:
    case op::kSetVisible: return OnSetFlag(static_cast<int>(opcode), r, count);
    case op::kRpc: return OnRpc(r, count);
    case op::kEvent: return OnEvent(r, count);
    default: return Refuse(code::kUnknownOp, "unknown op code");
  }
}

// Accepts hello once. A badly shaped one is refused and may be sent again, while an undecodable
// version or a protocol outside the supported range closes the connection.
bool Session::OnHello(Reader& r, uint32_t count) {
  if (m.hello) return Refuse(code::kBadShape, "hello was already sent");
  Hello h;
  if (const Fault f = h.Decode(r, count)) {
    if (f.code == code::kBadShape) return Refuse(f);
    counters_.Add(counters_.refused, 1);
    Error(f.code, f.text);
    CloseAfterReplies(close_code::kPolicy, "bad version");
    return false;
  }
  if (h.protocol < kProtocolVersion || h.protocol > kRotateProtocolVersion) {
    counters_.Add(counters_.refused, 1);
    Error(code::kBadRequest, "unsupported protocol version");
    CloseAfterReplies(close_code::kPolicy, "protocol version");
    return false;
  }
  // The abilities build on one another: a client new enough to rotate can also follow a move and
  // resume. They are set before the directory is given the session.
  m.resume = h.protocol >= kResumeProtocolVersion;
  m.follows = h.protocol >= kMoveProtocolVersion;
  m.rotates = h.protocol >= kRotateProtocolVersion;
  ctx_.directory.Hello(*this, h.version);
  return true;
}

bool Session::OnResume(Reader& r, uint32_t count) {
  if (!m.resume) return Refuse(code::kUnknownOp, "resume is for protocol version 2");
  Resume msg;
  if (const Fault f = msg.Decode(r, count)) return Refuse(f);
  const char* why = nullptr;
  uint16_t closeCode = close_code::kResumeRefused;
  int errorCode = code::kResumeRefused;
  const auto now = std::chrono::steady_clock::now();
  if (m.room) {
    why = "already in a room";
  } else if (!ctx_.admission.HasGuess(Address(), now)) {
    // Tokens tried one after another: the same budget as names.
    why = "too many refused resumes; wait";
    errorCode = code::kRateLimited;
    closeCode = close_code::kPolicy;
  } else {
    // The guess budget is checked before this lookup and charged only after a failed one, so a
    // successful resume costs no guess. Too many resumes is not charged either, as the token was
    // right.
    switch (ctx_.directory.Resume(*this, msg.roomId, msg.token, static_cast<uint64_t>(msg.lastSeq))) {
      case Directory::ResumeResult::Resumed: return true;
      case Directory::ResumeResult::NotHeld: why = "no seat is held for that token"; break;
      case Directory::ResumeResult::OtherRoom: why = "that token is for another room"; break;
      case Directory::ResumeResult::OutOfRange:
        why = "a sequence number that was never sent";
        errorCode = code::kSeqOutOfRange;
        closeCode = close_code::kSeqOutOfRange;
        break;
      case Directory::ResumeResult::TooMany:
        // The right token, too often: the seat stays held for a later try.
        why = "too many resumes; wait";
        errorCode = code::kRateLimited;
        closeCode = close_code::kPolicy;
        break;
    }
    if (why && errorCode != code::kRateLimited) ctx_.admission.TakeGuess(Address(), now);
  }
  // Never the token itself in the log.
  counters_.Add(counters_.refused, 1);
  ctx_.gauges.resumesRefused.fetch_add(1, std::memory_order_relaxed);
  ctx_.log.info("session {} from {}: resume refused: {}", id, Address(), why);
  Error(errorCode, why);
  CloseAfterReplies(closeCode, "resume refused");
  return false;
}

bool Session::OnClaim(Reader& r, uint32_t count) {
  if (!m.follows) return Refuse(code::kUnknownOp, "claim is for protocol version 3");
  Claim c;
  if (const Fault f = c.Decode(r, count)) return Refuse(f);
  // A claim needs a session that is neither seated nor waiting for an earlier join, since either
  // could end up giving it a second room.
  if (m.room || m.matching) {
    RefuseClaim(m.room ? "already in a room" : "a join is already on its way", false);
    return false;
  }
  if (!ctx_.admission.HasGuess(Address(), std::chrono::steady_clock::now())) {
    // Reservations tried one after another: the same budget as names.
    counters_.Add(counters_.refused, 1);
    ctx_.log.info("session {} from {}: seat reservation refused: too many refused; wait", id, Address());
    Error(code::kRateLimited, "too many refused reservations; wait");
    CloseAfterReplies(close_code::kPolicy, "reservation refused");
    return false;
  }
  return ctx_.directory.Claim(*this, c.reservation);  // false: refused at once, closing
}

bool Session::OnAck(Reader& r, uint32_t count) {
  if (!m.resume) return Refuse(code::kUnknownOp, "ack is for protocol version 2");
  Ack a;
  if (const Fault f = a.Decode(r, count)) return Refuse(f);
  if (!m.room) return true;  // the room was left meanwhile
  // The cast turns a negative number into a very large one, which lies beyond what was sent and is
  // refused in the same way.
  if (!Acknowledged(static_cast<uint64_t>(a.lastSeq))) {
    counters_.Add(counters_.refused, 1);
    ctx_.log.info("session {}: acknowledged {}, never sent; closed", id, a.lastSeq);
    Error(code::kSeqOutOfRange, "acknowledged a sequence number that was never sent");
    CloseAfterReplies(close_code::kSeqOutOfRange, "sequence out of range");
    return false;
  }
  return true;
}

bool Session::OnJoinRandom(Reader& r, uint32_t count) {
  if (const Fault f = JoinRandom{}.Decode(r, count)) return Refuse(f);
  ctx_.directory.JoinRandom(*this);
  return true;
}

bool Session::OnJoinOrCreate(Reader& r, uint32_t count) {
  JoinOrCreate j;
  if (const Fault f = j.Decode(r, count)) return FailJoin(op::kCreateFailed, f);
  ctx_.directory.JoinOrCreate(*this, j.name, j.options);
  return true;
}

bool Session::OnJoin(Reader& r, uint32_t count) {
  Join j;
  if (const Fault f = j.Decode(r, count)) return FailJoin(op::kJoinFailed, f);
  ctx_.directory.Join(*this, j.name);
  return true;
}

bool Session::OnLeave(Reader& r, uint32_t count) {
  if (const Fault f = Leave{}.Decode(r, count)) return Refuse(f);
  if (!m.room) return Refuse(code::kNotInThatRoom, "not in a room");
  ctx_.directory.Leave(*this);
  return true;
}

bool Session::OnSetFlag(int opcode, Reader& r, uint32_t count) {
  SetFlag s;
  s.op = opcode;
  if (const Fault f = s.Decode(r, count)) return Refuse(f);
  if (!InRoomFor(s.roomId)) return Refuse(code::kNotInThatRoom, "not in that room");
  if (opcode == op::kSetOpen) ctx_.directory.SetOpen(*this, s.flag);
  else ctx_.directory.SetVisible(*this, s.flag);
  return true;
}

bool Session::OnRpc(Reader& r, uint32_t count) {
  Rpc call;
  if (const Fault f = call.Decode(r, count, m.resume)) return Refuse(f);
  if (!InRoomFor(call.roomId)) return Refuse(code::kNotInThatRoom, "not in that room");
  if (m.resume) {
    bool relay = false;
    // The number is consumed before the referee judges the call. A call it drops is therefore not
    // judged, or given a strike, a second time when the client repeats it after a resume.
    if (!Numbered(call.seq, relay)) return false;
    if (!relay) return true;
  }
  // The sender's number is ours; the rest travels as it came, copied
  // straight from the read buffer into each receiver's queue once the
  // room's referee has found it legal.
  Writer sender(0);  // a few bytes: no allocation
  // The actor number comes from this session's membership and not from the message, so receivers
  // see the real sender whatever the client wrote.
  sender.Int(m.actor);
  int strikes = 0;
  const auto* body = reinterpret_cast<const uint8_t*>(call.relayed.data());
  const Rules::Reject why = ctx_.directory.RelayCall(*this, op::kRpcIn, RpcIn::kFields, sender.Bytes(), body,
                                                     call.relayed.size(), ctx_.opts.referee, strikes);
  if (why == Rules::Reject::None) return true;
  return RefereeDropped(why, strikes, call.method);
}

// Follows the same steps as OnRpc(), including the sequence check that drops repeats, but events
// go to the room without being judged by the referee.
bool Session::OnEvent(Reader& r, uint32_t count) {
  Event e;
  if (const Fault f = e.Decode(r, count, m.resume)) return Refuse(f);
  if (!InRoomFor(e.roomId)) return Refuse(code::kNotInThatRoom, "not in that room");
  if (m.resume) {
    bool relay = false;
    if (!Numbered(e.seq, relay)) return false;
    if (!relay) return true;
  }
  Writer sender(0);
  sender.Int(m.actor);
  ctx_.directory.Relay(*this, op::kEventIn, EventIn::kFields, sender.Bytes(),
                       reinterpret_cast<const uint8_t*>(e.relayed.data()), e.relayed.size());
  return true;
}

}  // namespace lf::rooms
