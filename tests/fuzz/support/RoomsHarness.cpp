/*
 * Stands in for the network transport and the event loop, so one thread controls when server work
 * runs. Messages go straight into the session's handler, while completed writes and closes are
 * posted to the single shard's io_context and wait there until Settle polls it. Settle then
 * replays each session's unread output through CheckReplies, which keeps a small client-side
 * picture of the room and tests every reply against it. Time seen by the directory moves by Tick
 * alone. Finish and the destructor drop sessions first and settle afterwards, because posted
 * handlers own references to them.
 */
#include "tests/fuzz/support/RoomsHarness.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "tests/fuzz/support/FuzzInput.h"

namespace lf::rooms {

FuzzSession::FuzzSession(ServerContext& ctx) : Session(ctx, 0) {}

// Must run after a shared_ptr owns the session: weak_from_this() is still empty inside the
// constructor, so Connect calls this as a separate step.
void FuzzSession::Open() {
  // As the WebSocket transport does once the upgrade is accepted.
  ctx_.shards[shard]->sessions.emplace(id, weak_from_this());
  ctx_.gauges.connections.fetch_add(1, std::memory_order_relaxed);
}

void FuzzSession::Deliver(const uint8_t* data, size_t size) {
  // The transport reads nothing more once a close has started.
  if (closing_ || finished_) return;
  OnMessage(data, size);
}

void FuzzSession::Drop() {
  if (finished_) return;
  Session::Finished();
}

void FuzzSession::Stall(bool on) {
  stalled_ = on;
  // Releasing the reader completes the one write held back. Clearing owed_ before posting keeps a
  // second Stall(false) from completing the same write twice.
  if (!on && owed_) {
    owed_ = false;
    boost::asio::post(ex_, [self = shared_from_this(), this] { WriteDone(true); });
  }
}

// Copies the payload into `written` at once, even while stalled; a stall withholds only the
// completion. WriteDone is posted rather than called here, so the caller returns before its write
// is reported done. A zero-size payload adds no entry but still gets its completion.
bool FuzzSession::StartWrite(const void*, size_t, const void* data, size_t size) {
  if (size) written.emplace_back(static_cast<const char*>(data), size);
  if (stalled_) {
    owed_ = true;
    return false;
  }
  boost::asio::post(ex_, [self = shared_from_this(), this] { WriteDone(true); });
  return false;
}

void FuzzSession::CloseWith(uint16_t code, const char*) {
  if (closing_ || finished_) return;
  // Set before the finish is posted, so Deliver ignores input immediately and a later close cannot
  // replace the first code.
  closing_ = true;
  closeCode = code;
  boost::asio::post(ex_, [self = shared_from_this(), this] { Session::Finished(); });
}

void FuzzSession::Abort() {
  aborted = true;
  // The socket is shut: the pending read fails and the session ends.
  boost::asio::post(ex_, [self = shared_from_this(), this] { Session::Finished(); });
}

RoomsWorld::RoomsWorld(ServerOptions opts) : now_(std::chrono::steady_clock::now()) {
  auto logger = std::getenv("LF_FUZZ_LOG")
                    ? std::make_shared<spdlog::logger>("rooms", std::make_shared<spdlog::sinks::stderr_color_sink_st>())
                    : std::make_shared<spdlog::logger>("rooms", std::make_shared<spdlog::sinks::null_sink_st>());
  if (std::getenv("LF_FUZZ_LOG")) logger->set_level(spdlog::level::debug);
  ctx_ = std::make_unique<ServerContext>(std::move(opts), std::move(logger));
  // Has to exist before the first Connect, since Open indexes the shards and Settle polls shard 0.
  ctx_->shards.push_back(std::make_unique<Shard>());
}

// The order matters: queued handlers run while the context is still alive, then the directory and
// the sessions let go, and the context that sessions refer to goes last.
RoomsWorld::~RoomsWorld() {
  for (auto& s : sessions_) s->Drop();
  Settle();
  ctx_->directory.Clear();
  sessions_.clear();
  ctx_.reset();
}

// The returned reference survives later connects: growing the vector moves the shared pointers,
// not the sessions, and none is removed before the destructor.
FuzzSession& RoomsWorld::Connect() {
  auto s = std::make_shared<FuzzSession>(*ctx_);
  s->Open();
  sessions_.push_back(s);
  return *s;
}

void RoomsWorld::Deliver(FuzzSession& s, const std::string& bytes) {
  s.Deliver(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void RoomsWorld::Settle() {
  auto& ioc = ctx_->shards[0]->ioc;
  for (int round = 0; round < 1000; ++round) {
    // An io_context that ran out of work is stopped, and poll() would then return 0 without
    // running newly posted handlers; restart() clears that state.
    ioc.restart();
    if (ioc.poll() == 0) break;
  }
  for (auto& s : sessions_) CheckReplies(*s);
}

// Does not poll: whatever the directory posts here waits for the next Settle.
void RoomsWorld::Tick(std::chrono::milliseconds later) {
  now_ += later;
  ctx_->directory.Tick(now_);
}

void RoomsWorld::Finish() {
  for (auto& s : sessions_) s->Drop();
  Settle();
  // Kept empty rooms live at most 300 s; two sweeps past that leave none.
  Tick(std::chrono::milliseconds(301000));
  Tick(std::chrono::milliseconds(2000));
  // Handlers still queued would hold shared pointers and spoil the use_count check below.
  Settle();
  LF_FUZZ_CHECK(ctx_->gauges.connections.load() == 0);
  LF_FUZZ_CHECK(ctx_->gauges.rooms.load() == 0);
  LF_FUZZ_CHECK(ctx_->gauges.lobby.load() == 0);
  LF_FUZZ_CHECK(ctx_->shards[0]->sessions.empty());
  // No room still holds a connection that is over.
  for (auto& s : sessions_) LF_FUZZ_CHECK(s.use_count() == 1 && !s->m.room);
}

namespace {

// Accepts an empty list but rejects one that is too long, holds a number below 1 or repeats an
// actor: for 1, 2, 2 the third insert reports false. After a failure `out` may be partly filled.
bool ReadActors(Reader& r, std::set<int>& out) {
  uint32_t n = 0;
  if (!r.ArrayHeader(n) || n > static_cast<uint32_t>(limit::kMaxPlayers)) return false;
  out.clear();
  for (uint32_t i = 0; i < n; ++i) {
    int64_t a = 0;
    if (!r.Int(a) || a <= 0 || !out.insert(static_cast<int>(a)).second) return false;
  }
  return true;
}

}  // namespace

void RoomsWorld::CheckReplies(FuzzSession& s) {
  // The position is kept in the session, so each message is read once and in sending order, which
  // the room picture depends on.
  for (; s.checked < s.written.size(); ++s.checked) {
    const std::string& msg = s.written[s.checked];
    LF_FUZZ_CHECK(!msg.empty());
    Reader r(msg.data(), msg.size());
    // One message may carry several replies back to back. Each case must therefore consume exactly
    // its own fields, or the next pass would take a leftover for an array header.
    while (!r.AtEnd()) {
      uint32_t n = 0;
      int64_t opcode = 0;
      // The array length includes the opcode, so an operation with two fields has n == 3.
      LF_FUZZ_CHECK(r.ArrayHeader(n) && n >= 1 && r.Int(opcode));
      ++repliesChecked;
      switch (opcode) {
        // Clearing the room here is what lets a later kRoomJoined pass its roomId == 0 check.
        case op::kLobbyJoined:
          LF_FUZZ_CHECK(n == 1);
          s.roomId = 0;
          s.actor = 0;
          s.roomActors.clear();
          break;
        case op::kRoomList: {
          int64_t players = 0;
          uint32_t rooms = 0;
          LF_FUZZ_CHECK(n == 3 && r.Int(players) && players >= 0 && r.ArrayHeader(rooms));
          LF_FUZZ_CHECK(rooms <= limit::kListedRooms);
          for (uint32_t i = 0; i < rooms; ++i) {
            uint32_t k = 0;
            std::string_view name;
            bool open = false;
            int64_t count = 0, max = 0;
            LF_FUZZ_CHECK(r.ArrayHeader(k) && k == 4 && r.Str(name) && r.Bool(open) && r.Int(count) && r.Int(max));
            LF_FUZZ_CHECK(!name.empty() && count >= 0 && count <= max && max <= limit::kMaxPlayers);
          }
          break;
        }
        case op::kRoomJoined: {
          int64_t id = 0, self = 0, master = 0, max = 0, players = 0;
          std::string_view name;
          bool open = false, visible = false;
          std::set<int> actors;
          // Nine fields after the opcode make ten. The last integer is checked only for being
          // readable.
          LF_FUZZ_CHECK(n == 10 && r.Int(id) && r.Str(name) && r.Int(self) && r.Int(master) && ReadActors(r, actors) &&
                        r.Bool(open) && r.Bool(visible) && r.Int(max) && r.Int(players));
          LF_FUZZ_CHECK(s.roomId == 0);  // joined only from outside a room
          LF_FUZZ_CHECK(actors.count(static_cast<int>(self)) && actors.count(static_cast<int>(master)));
          LF_FUZZ_CHECK(static_cast<int64_t>(actors.size()) <= max);
          s.roomId = id;
          s.actor = static_cast<int>(self);
          s.roomActors = actors;
          break;
        }
        case op::kPlayerEntered: {
          int64_t a = 0;
          LF_FUZZ_CHECK(n == 2 && r.Int(a));
          // The receiver's own number is already in roomActors from the join, so this also rejects
          // an announcement of itself.
          LF_FUZZ_CHECK(s.roomId != 0 && a > 0 && !s.roomActors.count(static_cast<int>(a)));
          s.roomActors.insert(static_cast<int>(a));
          break;
        }
        case op::kPlayerLeft: {
          int64_t a = 0, master = 0;
          LF_FUZZ_CHECK(n == 3 && r.Int(a) && r.Int(master));
          // The erase both proves the actor was known and updates the set, before the master is
          // looked up. With actors 1 and 2 and receiver 2, a reply that 1 left must name 2 as
          // master; naming 1 fails.
          LF_FUZZ_CHECK(s.roomId != 0 && a != s.actor && s.roomActors.erase(static_cast<int>(a)) == 1);
          LF_FUZZ_CHECK(s.roomActors.count(static_cast<int>(master)));
          break;
        }
        // A refusal leaves the recorded room and actors unchanged.
        case op::kJoinRandomFailed:
        case op::kCreateFailed:
        case op::kJoinFailed:
        case op::kError: {
          int64_t code = 0;
          std::string_view text;
          LF_FUZZ_CHECK(n == 3 && r.Int(code) && r.Str(text));
          LF_FUZZ_CHECK(code >= code::kNotConnected && code <= code::kNoMatchFound && !text.empty());
          break;
        }
        case op::kRpcIn: {
          int64_t sender = 0;
          int32_t view = 0;
          std::string_view method;
          uint32_t args = 0;
          LF_FUZZ_CHECK(n == 5 && r.Int(sender) && r.Int32(view) && r.Str(method) && r.ArrayHeader(args));
          LF_FUZZ_CHECK(!method.empty() && method.size() <= limit::kMethodBytes && args <= limit::kArgs);
          // ArrayHeader consumes just the count, so the arguments still have to be stepped over to
          // reach the next reply.
          for (uint32_t i = 0; i < args; ++i) LF_FUZZ_CHECK(SkipScalar(r));
          // Only players of this room, never itself, under the number the server gave them.
          LF_FUZZ_CHECK(s.roomId != 0 && sender != s.actor && s.roomActors.count(static_cast<int>(sender)));
          break;
        }
        case op::kEventIn: {
          int64_t sender = 0, code = 0;
          LF_FUZZ_CHECK(n == 4 && r.Int(sender) && r.Int(code) && SkipScalar(r));
          LF_FUZZ_CHECK(code >= 0 && code <= 255);
          LF_FUZZ_CHECK(s.roomId != 0 && sender != s.actor && s.roomActors.count(static_cast<int>(sender)));
          break;
        }
        case op::kRoomState: {
          bool open = false, visible = false;
          LF_FUZZ_CHECK(n == 3 && r.Bool(open) && r.Bool(visible));
          LF_FUZZ_CHECK(s.roomId != 0);
          break;
        }
        default:
          // Printed before the check fails, so the output shows which opcode was not recognised.
          std::fprintf(stderr, "unknown reply op %lld\n", static_cast<long long>(opcode));
          LF_FUZZ_CHECK(false);
      }
    }
  }
}

}  // namespace lf::rooms
