/*
 * Drives room server sessions from one thread with no socket traffic: input bytes go straight into
 * a session, and what it writes is captured in memory. Write completions and closes are posted
 * rather than run on the spot, and Settle runs them by polling the single shard's io_context.
 * Settle then decodes each session's new writes and compares them with a small model of its room,
 * own number and fellow players, which earlier replies built up. Callers therefore settle after
 * each step, and Finish drops everyone and expects the server's counts to return to zero.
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

// The session must already be owned by a shared_ptr, or weak_from_this() would register an empty
// pointer; Connect therefore calls this after make_shared.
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

// Ends the session inside this call, whereas CloseWith and Abort post the ending for a later poll.
void FuzzSession::Drop() {
  if (finished_) return;
  Session::Finished();
}

// While stalled, a write stays unfinished from the session's view. Releasing the stall posts the
// one completion owed; owed_ is a flag, not a count, so this relies on one write in flight at a
// time.
void FuzzSession::Stall(bool on) {
  stalled_ = on;
  if (!on && owed_) {
    owed_ = false;
    boost::asio::post(ex_, [self = shared_from_this(), this] { WriteDone(true); });
  }
}

bool FuzzSession::StartWrite(const void*, size_t, const void* data, size_t size) {
  // Recorded before the stall is looked at, so a stalled session's output is still checked. The
  // first buffer is ignored.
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
  // Set at once, before the posted ending runs, so Deliver drops further input and a second close
  // cannot replace closeCode.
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
  // Open and Settle both index this shard, so it must exist before the first Connect.
  ctx_->shards.push_back(std::make_unique<Shard>());
}

// Settling first runs the posted handlers, which hold their sessions alive, while the context
// still exists. The sessions go before the context because they refer to it.
RoomsWorld::~RoomsWorld() {
  for (auto& s : sessions_) s->Drop();
  Settle();
  ctx_->directory.Clear();
  sessions_.clear();
  ctx_.reset();
}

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
    // An io_context that has run out of work stays stopped, and poll would then return 0 without
    // running newly posted handlers.
    ioc.restart();
    if (ioc.poll() == 0) break;
  }
  for (auto& s : sessions_) CheckReplies(*s);
}

// The directory's time moves only by these steps, so minutes of room lifetime pass without
// waiting.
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
  Settle();
  // The loop further down takes sessions by reference: a copied shared_ptr would raise use_count
  // to 2 and fail the check.
  LF_FUZZ_CHECK(ctx_->gauges.connections.load() == 0);
  LF_FUZZ_CHECK(ctx_->gauges.rooms.load() == 0);
  LF_FUZZ_CHECK(ctx_->gauges.lobby.load() == 0);
  LF_FUZZ_CHECK(ctx_->shards[0]->sessions.empty());
  // No room still holds a connection that is over.
  for (auto& s : sessions_) LF_FUZZ_CHECK(s.use_count() == 1 && !s->m.room);
}

namespace {

// Actor numbers are the server's: 1, 2, ..., each once.
bool Actors(const std::vector<int32_t>& in, std::set<int>& out) {
  // For example, {1, 3} passes, while {1, 1} fails on the repeated insert and {0, 1} on the zero.
  out.clear();
  for (int32_t a : in)
    if (a <= 0 || !out.insert(a).second) return false;
  return true;
}

}  // namespace

void RoomsWorld::CheckReplies(FuzzSession& s) {
  // The checked index lives in the session, so each write is decoded once across repeated Settle
  // calls.
  for (; s.checked < s.written.size(); ++s.checked) {
    const std::string& msg = s.written[s.checked];
    LF_FUZZ_CHECK(!msg.empty());
    Reader r(msg.data(), msg.size());
    // One write may hold several replies back to back, so each case must consume its reply exactly
    // for the next header to be found.
    while (!r.AtEnd()) {
      uint32_t n = 0;
      int64_t opcode = 0;
      LF_FUZZ_CHECK(r.ArrayHeader(n) && n >= 1 && r.Int(opcode));
      ++repliesChecked;
      switch (opcode) {
        case op::kLobbyJoined:
          LF_FUZZ_CHECK(n == 1);
          // Back to no room, which is what the next kRoomJoined requires.
          s.roomId = 0;
          s.actor = 0;
          s.roomActors.clear();
          break;
        case op::kRoomList: {
          RoomList list;
          LF_FUZZ_CHECK(!list.Decode(r, n) && list.playersInRooms >= 0);
          LF_FUZZ_CHECK(list.listed <= limit::kListedRooms);
          for (const RoomList::Room& room : list.rooms)
            LF_FUZZ_CHECK(!room.name.empty() && room.count >= 0 && room.count <= room.max && room.max <= limit::kMaxPlayers);
          break;
        }
        case op::kRoomJoined: {
          RoomJoined j;
          std::set<int> actors;
          // Exactly ten fields: these sessions speak protocol 1.
          LF_FUZZ_CHECK(n == 10 && !j.Decode(r, n, false) && Actors(j.actors, actors));
          LF_FUZZ_CHECK(s.roomId == 0);  // joined only from outside a room
          LF_FUZZ_CHECK(actors.count(static_cast<int>(j.self)) && actors.count(static_cast<int>(j.master)));
          LF_FUZZ_CHECK(static_cast<int64_t>(actors.size()) <= j.maxPlayers);
          s.roomId = j.roomId;
          s.actor = static_cast<int>(j.self);
          s.roomActors = actors;
          break;
        }
        case op::kPlayerEntered: {
          PlayerEntered e;
          LF_FUZZ_CHECK(!e.Decode(r, n));
          LF_FUZZ_CHECK(s.roomId != 0 && e.actor > 0 && !s.roomActors.count(e.actor));
          s.roomActors.insert(e.actor);
          break;
        }
        case op::kPlayerLeft: {
          PlayerLeft l;
          LF_FUZZ_CHECK(!l.Decode(r, n));
          // The erase both proves the leaver was known and updates the model, so the master is
          // looked up among those remaining. With {1, 2, 3}, player 1 leaving with master 2
          // passes; naming 1 as master fails.
          LF_FUZZ_CHECK(s.roomId != 0 && l.actor != s.actor && s.roomActors.erase(l.actor) == 1);
          LF_FUZZ_CHECK(s.roomActors.count(l.master));
          break;
        }
        case op::kJoinRandomFailed:
        case op::kCreateFailed:
        case op::kJoinFailed:
        case op::kError: {
          Failure f;
          // The opcode has already been read from the stream, so it is handed over before Decode
          // reads the rest.
          f.op = static_cast<int>(opcode);
          LF_FUZZ_CHECK(!f.Decode(r, n));
          LF_FUZZ_CHECK(f.code >= code::kNotConnected && f.code <= code::kNoMatchFound && !f.message.empty());
          break;
        }
        case op::kRpcIn: {
          // Read as the server relays it (floats and wide ints pass, as they
          // came): proto::RpcIn is the game client's stricter view.
          int64_t sender = 0;
          int32_t view = 0;
          std::string_view method;
          uint32_t args = 0;
          // The count of 5 includes the opcode: opcode, sender, view, method and the argument
          // array.
          LF_FUZZ_CHECK(n == 5 && r.Int(sender) && r.Int32(view) && r.Str(method) && r.ArrayHeader(args));
          LF_FUZZ_CHECK(!method.empty() && method.size() <= limit::kMethodBytes && args <= limit::kArgs);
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
          RoomState st;
          LF_FUZZ_CHECK(!st.Decode(r, n));
          LF_FUZZ_CHECK(s.roomId != 0);
          break;
        }
        default:
          std::fprintf(stderr, "unknown reply op %lld\n", static_cast<long long>(opcode));
          LF_FUZZ_CHECK(false);
      }
    }
  }
}

}  // namespace lf::rooms
