#include "server/Directory.h"

#include <malloc.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include <boost/asio/post.hpp>

#include "base/Hex.h"
#include "server/Admission.h"
#include "server/SecureRandom.h"
#include "server/ServerContext.h"
#include "server/Session.h"

namespace lf::rooms {

namespace {

// Kept rooms removed per tick at most: the directory lock is never held for
// long, however many rooms end at once.
constexpr size_t kSweepBatch = 256;
// Memory goes back to the system once this many rooms have gone.
constexpr int64_t kTrimAfterRemoved = 2048;
// Both this time and the count above must be reached before Tick trims, so a burst of removals
// does not trim on each tick.
constexpr auto kTrimEvery = std::chrono::seconds(2);
// The longest back-off of a connection that keeps failing to join by name.
constexpr auto kMaxJoinBackoff = std::chrono::seconds(30);
// FailedJoin doubles this for each further failure until kMaxJoinBackoff cuts it off.
constexpr auto kFirstJoinBackoff = std::chrono::milliseconds(250);

// A resume token: the seat as 16 hex digits, most significant first, then the secret.
std::string TokenOf(uint64_t seat, const std::array<uint8_t, 16>& secret) {
  uint8_t be[8];
  for (int i = 0; i < 8; ++i) be[i] = static_cast<uint8_t>(seat >> (56 - 8 * i));
  return Hex(be, sizeof be) + Hex(secret.data(), secret.size());
}

// A token's seat and secret; false when it is not one of ours in shape.
bool ParseToken(std::string_view t, uint64_t& seat, std::array<uint8_t, 16>& secret) {
  std::string seatBytes, secretBytes;
  if (t.size() != kTokenChars || !Unhex(t.substr(0, 16), seatBytes) || !Unhex(t.substr(16), secretBytes)) return false;
  seat = 0;
  for (char b : seatBytes) seat = seat << 8 | static_cast<uint8_t>(b);
  std::copy(secretBytes.begin(), secretBytes.end(), secret.begin());
  return true;
}

Frame Failure(int opcode, int code, const char* message) {
  Writer w;
  proto::Failure{opcode, code, message}.Encode(w);
  return w.ToFrame();
}

void RandomBytes(std::array<uint8_t, 16>& b) { SecureRandomBytes(b.data(), b.size()); }

// A seat reservation's secret: 128 random bits as hex.
std::string NewReservation() {
  std::array<uint8_t, 16> b{};
  RandomBytes(b);
  return Hex(b.data(), b.size());
}

bool IsReservation(std::string_view t) { return t.size() == kReservationChars && IsHex(t); }

// Whether a ws:// or wss:// URL names the host (and port) of a Host header:
// a client that came that way is already at the URL's node.
bool SameAuthority(std::string_view url, std::string_view host) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const bool tls = url.substr(0, scheme) == "wss";
  auto bare = [&](std::string_view a) {  // without the scheme's own port
    const std::string_view dflt = tls ? ":443" : ":80";
    if (a.size() > dflt.size() && a.substr(a.size() - dflt.size()) == dflt) a.remove_suffix(dflt.size());
    return a;
  };
  const std::string_view a = bare(rest), b = bare(host);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool HasSeat(const Room& r) { return r.opts.open && static_cast<int>(r.members.size()) < r.Capacity(); }

// Members whose connections are here: a room of held seats alone has nobody
// waiting in it (under the directory lock, which guards `held`).
int Present(const Room& r) {
  return static_cast<int>(std::count_if(r.members.begin(), r.members.end(), [](const auto& p) { return !p->m.held; }));
}

// Picks the opcode for refusals that concern the request as a whole. JoinOrCreate falls to
// kCreateFailed, though a full or closed room met on the way is still answered with kJoinFailed.
int ReplyOpOf(MatchRequest::Kind kind) {
  switch (kind) {
    case MatchRequest::Kind::Random: return op::kJoinRandomFailed;
    case MatchRequest::Kind::Join: return op::kJoinFailed;
    case MatchRequest::Kind::JoinOrCreate: break;
  }
  return op::kCreateFailed;
}

}  // namespace

// Hands out locks from a fixed pool in turn, so call 4097 gets the first lock again and two rooms
// may share one. The locks are recursive, so a thread that already holds one may take it again,
// even by way of another room that drew the same lock.
std::recursive_mutex& RoomLock() {
  // Made once and never freed: a session may read its room's lock just
  // before the room goes (see Session::QueueLock).
  constexpr size_t kLocks = 4096;
  static auto* const locks = new std::recursive_mutex[kLocks];
  static std::atomic<size_t> next{0};
  // Relaxed order is enough: the counter just spreads the locks and publishes no other data.
  return locks[next.fetch_add(1, std::memory_order_relaxed) % kLocks];
}

Directory::Directory(ServerContext& ctx) : ctx_(ctx), cluster_(ctx.opts.cluster.get()), clock_(ctx.opts) {
  Writer w;
  LobbyJoined{}.Encode(w);
  lobbyJoined_ = w.ToFrame();
}

Directory::~Directory() { Clear(); }

// Empties the directory without telling players or the cluster. Rooms hold their members and
// members hold their room by shared pointers, so the member lists must be emptied here for either
// to be freed.
void Directory::Clear() {
  std::lock_guard lk(mu_);
  for (auto& [v, sp] : spaces_)
    for (auto& [n, room] : sp.byName) {
      std::lock_guard rl(room->mu);
      // Detaches the session's queue from the room's lock before the room lets go of the session.
      for (auto& p : room->members) p->GuardQueueWith(nullptr);
      room->members.clear();
    }
  spaces_.clear();
  expiry_.clear();
  held_.clear();
  byId_.clear();
}

void Directory::Write(Logs& logs) {
  // The line is passed as an argument, not as the format, so braces in a room name are printed as
  // they are.
  for (auto& [lv, line] : logs.lines) ctx_.log.log(lv, "{}", line);
}

std::string Directory::LogNameOf(std::string_view name, bool visible) const {
  // A hidden room's name is its password.
  return visible ? Printable(name) : "hidden " + ctx_.hasher.Short(name);
}

// Creates the space at the first use of a version. Tick and Gone erase it again when it has
// neither a room nor anyone in its lobby. Call it under mu_.
Directory::Space& Directory::SpaceOf(Session& s) { return spaces_[s.m.version]; }

Frame Directory::ListFrame(const Space& sp) const {
  if (sp.clusterList) return sp.clusterList;  // every node's rooms
  RoomList list;
  list.playersInRooms = sp.listedPlayers;
  list.rooms.reserve(std::min(sp.visible.size(), limit::kListedRooms));
  for (const auto& [id, room] : sp.visible) {
    if (list.rooms.size() == limit::kListedRooms) break;
    list.rooms.push_back({room->name, room->opts.open, static_cast<int64_t>(room->members.size()), room->Capacity()});
  }
  Writer w;
  list.Encode(w);
  return w.ToFrame();
}

void Directory::EnterLobby(Session& s, Space& sp) {
  s.m.inLobby = true;
  // emplace reports whether the session was new to the lobby, so entering twice counts once in the
  // gauge; the greeting and the list are sent again either way.
  if (sp.lobby.emplace(&s, s.shared_from_this()).second) ctx_.gauges.lobby.fetch_add(1, std::memory_order_relaxed);
  s.Send(lobbyJoined_);
  s.Send(ListFrame(sp));
}

void Directory::LeaveLobby(Session& s, Space& sp) {
  s.m.inLobby = false;
  // erase returns 0 for a session that was not there, which makes a second call harmless; Gone
  // relies on this for a session that was in a room.
  if (sp.lobby.erase(&s)) ctx_.gauges.lobby.fetch_sub(1, std::memory_order_relaxed);
}

void Directory::Hello(Session& s, std::string_view version) {
  std::lock_guard lk(mu_);
  s.m.hello = true;
  // The version has to be stored before SpaceOf, which uses it as the key.
  s.m.version = std::string(version);
  EnterLobby(s, SpaceOf(s));
}

void Directory::Reindex(Space& sp, Room& room, std::string_view seated) {
  const bool listed = room.opts.visible;
  // A random join finds someone waiting: an empty kept room (or one of a
  // single seat, or one whose only members are held seats) would leave the
  // joiner alone, and many of them would keep two honest players apart for ever.
  const int members = static_cast<int>(room.members.size());
  const bool joinable = listed && room.opts.open && Present(room) > 0 && members < room.Capacity();
  const bool wasListed = sp.visible.count(room.id) > 0;
  if (listed) sp.visible[room.id] = &room;
  else sp.visible.erase(room.id);
  if (joinable) sp.joinable[room.id] = &room;
  else sp.joinable.erase(room.id);
  // A hidden room and its players stay out of the lobby's total as well as its list.
  const int players = listed ? static_cast<int>(room.members.size()) : 0;
  sp.listedPlayers += players - room.listedPlayers;
  room.listedPlayers = players;
  if ((listed || wasListed) && !sp.clusterList) sp.listDirty = true;
  if (cluster_ && !room.clusterKey.empty()) cluster_->Update(Record(room), std::string(seated));
}

ClusterRoom Directory::Record(const Room& room) const {
  ClusterRoom r;
  r.version = room.version;
  r.key = room.clusterKey;
  r.id = room.id;
  if (room.opts.visible) r.name = room.name;
  r.open = room.opts.open;
  r.visible = room.opts.visible;
  r.members = static_cast<int>(room.members.size());
  r.capacity = room.Capacity();
  r.joinable = r.visible && r.open && Present(room) > 0 && r.members < r.capacity;
  return r;
}

// Returns copies, so the caller can work on them after mu_ is released. Rooms without a cluster
// key are left out.
std::vector<ClusterRoom> Directory::ClusterRooms() {
  std::vector<ClusterRoom> out;
  std::lock_guard lk(mu_);
  for (auto& [v, sp] : spaces_)
    for (auto& [n, room] : sp.byName)
      if (!room->clusterKey.empty()) out.push_back(Record(*room));
  return out;
}

void Directory::Unexpire(Room& room) {
  // The stored iterator is valid only while expiring is true, so the flag guards the erase and
  // makes a repeated call harmless.
  if (!room.expiring) return;
  expiry_.erase(room.expiry);
  room.expiring = false;
}

// Takes the room out of every index and undoes the counts that NewRoom raised. The caller must
// pass a shared pointer of its own, not the one inside byName or expiry_, because both entries are
// erased here while the room is still being read.
void Directory::RemoveRoom(Space& sp, const std::shared_ptr<Room>& room, Logs& logs) {
  if (room->opts.visible) sp.listDirty = true;
  sp.visible.erase(room->id);
  sp.joinable.erase(room->id);
  sp.listedPlayers -= room->listedPlayers;
  room->listedPlayers = 0;
  Unexpire(*room);
  // The entry may already be missing, since Gone erases it when the creator's connection ends. It
  // is dropped at zero so that the table holds just creators with standing rooms.
  if (auto it = roomsByCreator_.find(room->creator); it != roomsByCreator_.end() && --it->second <= 0)
    roomsByCreator_.erase(it);
  if (!room->creatorAddress.empty()) ctx_.admission.AddRoom(room->creatorAddress, -1);
  sp.byName.erase(room->name);
  byId_.erase(room->id);
  if (cluster_ && !room->clusterKey.empty()) cluster_->Remove(room->version, room->clusterKey);
  --rooms_;
  ++removedSinceTrim_;
  ctx_.gauges.rooms.fetch_sub(1, std::memory_order_relaxed);
  logs.Add(spdlog::level::info, "room {} removed", room->logName);
}

void Directory::EnterRoom(Session& s, Space& sp, const std::shared_ptr<Room>& room, bool created, Logs& logs,
                          std::string_view seated) {
  LeaveLobby(s, sp);
  Unexpire(*room);
  std::lock_guard rl(room->mu);
  const int actor = room->nextActor++;
  if (room->members.empty()) room->master = actor;  // the creator, or the first into a kept empty room
  Writer w;
  PlayerEntered{actor}.EncodeBody(w);
  for (auto& other : room->members) other->SendRoom(PlayerEntered::kOp, PlayerEntered::kFields, w.Bytes());
  room->members.push_back(s.shared_from_this());
  s.GuardQueueWith(&room->mu);
  s.m.room = room;
  s.m.actor = actor;
  // Two players of the game's version: a match the referee can follow starts.
  // Members after them hold no seat in it (their game calls are dropped).
  if (room->members.size() == 2 && Referee::Follows(room->version)) {
    const int other = room->members[0]->m.actor == room->master ? room->members[1]->m.actor : room->members[0]->m.actor;
    room->referee.Begin(room->master, other);
  }
  Reindex(sp, *room, seated);
  // Sent under the room lock, so that nothing from the room overtakes it.
  RoomJoined joined;
  joined.roomId = static_cast<int64_t>(room->id);
  joined.name = room->name;
  joined.self = actor;
  joined.master = room->master;
  joined.actors.reserve(room->members.size());
  for (auto& mem : room->members) joined.actors.push_back(mem->m.actor);
  joined.open = room->opts.open;
  joined.visible = room->opts.visible;
  joined.maxPlayers = room->Capacity();
  joined.playersInRooms = sp.clusterList ? sp.clusterPlayers : sp.listedPlayers;
  std::string token;
  if (s.m.resume) {
    // The seat's numbering starts here; the token is the client's alone.
    GiveSeat(s);
    s.NewSeat();
    token = TokenOf(s.m.seat, s.m.secret);
    joined.token = token;
    joined.graceMs = std::max(0, ctx_.opts.resumeGraceMs);
  }
  Writer j;
  joined.Encode(j, s.m.resume);
  s.Send(j.ToFrame());
  if (cluster_ && s.m.follows) {
    // The door may send a resume anywhere: the seat names its node's own route.
    const std::string url = cluster_->PublicUrl();
    Writer n;
    SeatNode{url}.Encode(n);
    s.Send(n.ToFrame());
    // Come through the front door while the node has an address of its own:
    // the match goes straight to the node, and the door keeps only the lobby.
    // The hand-over holds the seat a moment, so it counts against the
    // address's held seats: at its share, the match stays on the door's tunnel.
    // A copy never follows wss:// to ws://: one that came by TLS stays too.
    const bool plainUrl = cluster_->PublicUrl().rfind("ws://", 0) == 0;
    const int cap = ctx_.opts.heldPerAddress;
    if (s.m.resume && ctx_.opts.resumeGraceMs > 0 && !s.m.doorHost.empty() && !(s.m.doorTls && plainUrl) &&
        !SameAuthority(cluster_->PublicUrl(), s.m.doorHost) &&
        (cap <= 0 || ctx_.admission.HeldOf(s.Address()) < cap)) {
      if (cap <= 0) {
        ctx_.gauges.handOvers.fetch_add(1, std::memory_order_relaxed);
        s.HandOver();
      } else {
        // The share counts the address's seats held on every node, and seats
        // handed over on other nodes at this moment with them: the held seat
        // is counted first, and the tunnel dropped only when it fits (a seat
        // let go after the drop would lose the match).
        std::weak_ptr<Session> w = s.weak_from_this();
        const uint64_t seat = s.m.seat;
        cluster_->Hold(s.Address(), seat, ctx_.opts.resumeGraceMs, cap, [this, w, seat, address = s.Address()](bool over) {
          if (over) return;
          auto self = w.lock();
          if (!self) {
            cluster_->Unhold(address, seat);  // gone, and not held: nothing to count
            return;
          }
          Session* p = self.get();
          p->Post([this, self = std::move(self), seat] { HandOverIfSeated(*self, seat); });
        });
      }
    }
  }
  logs.Add(spdlog::level::debug, "session {} {} room {} as actor {}", s.id, created ? "created" : "joined",
           room->logName, actor);
}

void Directory::GiveSeat(Session& s) {
  s.m.seat = nextSeat_++;
  RandomBytes(s.m.secret);
}

void Directory::LeaveRoom(Session& s, Space& sp, bool tellOthers, Logs& logs) {
  std::shared_ptr<Room> room = std::move(s.m.room);
  s.m.room.reset();
  if (!room) return;
  const int actor = s.m.actor;
  s.m.actor = 0;
  s.m.seat = 0;
  s.m.secret.fill(0);
  bool empty = false;
  {
    std::lock_guard rl(room->mu);
    if (std::erase_if(room->members, [&](const std::shared_ptr<Session>& p) { return p.get() == &s; }))
      s.GuardQueueWith(nullptr);
    room->referee.Stop();  // the match is over for the room
    if (room->master == actor && !room->members.empty()) {
      // The longest-standing player takes over.
      int lowest = room->members.front()->m.actor;
      for (auto& p : room->members) lowest = std::min(lowest, p->m.actor);
      room->master = lowest;
    }
    if (tellOthers && !room->members.empty()) {
      Writer w;
      PlayerLeft{actor, room->master}.EncodeBody(w);
      for (auto& p : room->members) p->SendRoom(PlayerLeft::kOp, PlayerLeft::kFields, w.Bytes());
    }
    empty = room->members.empty();
  }
  if (empty) {
    // A closed room nobody is in can never be entered or opened again: it goes
    // at once, so its name is free and it no longer counts against its creator.
    if (room->opts.ttlMs == 0 || !room->opts.open) {
      RemoveRoom(sp, room, logs);
      return;
    }
    room->expiry = expiry_.emplace(Clock::now() + std::chrono::milliseconds(room->opts.ttlMs), room);
    room->expiring = true;
  }
  Reindex(sp, *room);
}

// Asks whether this session may look at a hidden name, and sends the refusal itself when it may
// not. It spends nothing: FailedJoin takes the guess afterwards, so a join that succeeds costs
// none.
bool Directory::MayTryName(Session& s, int replyOp, Clock::time_point now) {
  // Nothing about the room is looked at before this passes, so a refusal
  // tells a guesser nothing: out of guesses, every hidden or missing name
  // gets this one answer, the right one too.
  const bool backingOff = s.m.failedJoins >= ctx_.opts.freeFailsPerConnection && now < s.m.nextJoinAt;
  // Two independent brakes: the connection's own back-off and the budget of its address, which
  // lasts across reconnects.
  if (backingOff || !ctx_.admission.HasGuess(s.Address(), now)) {
    ShardCounters& c = ctx_.shards[static_cast<size_t>(s.shard)]->counters;
    c.Add(c.throttledJoins, 1);
    s.Send(Failure(replyOp, code::kRateLimited, "too many failed joins; wait"));
    return false;
  }
  return true;
}

// Books a failed join against the connection and its address, sets the back-off and answers. A
// missing room and a hidden one that is full or closed get this same reply.
void Directory::FailedJoin(Session& s, std::string_view name, Clock::time_point now, Logs& logs) {
  ShardCounters& c = ctx_.shards[static_cast<size_t>(s.shard)]->counters;
  c.Add(c.failedJoins, 1);
  ++s.m.failedJoins;
  ctx_.admission.TakeGuess(s.Address(), now);
  const int over = s.m.failedJoins - ctx_.opts.freeFailsPerConnection;
  if (over >= 0) {
    // With three free failures, the third gives over = 0 and a wait of 250 ms, the fourth 500 ms;
    // over = 6 gives 16 s, and over = 7 would give 32 s but is cut to 30 s. Limiting the shift to
    // 10 keeps the product from overflowing however many failures follow.
    const auto wait = std::min<Clock::duration>(kMaxJoinBackoff, kFirstJoinBackoff * (1LL << std::min(over, 10)));
    s.m.nextJoinAt = now + wait;
  }
  // By hash only: the name may be a password.
  logs.Add(spdlog::level::info, "session {} from {}: no room to join for {} ({} failed)", s.id, s.Address(),
           ctx_.hasher.Short(name), s.m.failedJoins);
  s.Send(Failure(op::kJoinFailed, code::kRoomMissing, "no such room"));
}

// Gives the text of the first cap that is reached, or null when creating is allowed. A cap of 0 is
// switched off. It changes nothing, so it can also be asked ahead of time, as ClusterMatch does.
const char* Directory::CreateRefusal(Session& s) const {
  if (ctx_.opts.maxRooms > 0 && rooms_ >= ctx_.opts.maxRooms) return "the server holds as many rooms as it may";
  if (auto it = roomsByCreator_.find(s.id);
      ctx_.opts.roomsPerConnection > 0 && it != roomsByCreator_.end() && it->second >= ctx_.opts.roomsPerConnection)
    return "this connection has created as many rooms as it may";
  if (ctx_.opts.roomsPerAddress > 0 && !s.Address().empty() &&
      ctx_.admission.RoomsOf(s.Address()) >= ctx_.opts.roomsPerAddress)
    return "this address has created as many rooms as it may";
  return nullptr;
}

// The check with its reply: on false the client has been answered, and the caller sends nothing
// more.
bool Directory::MayCreate(Session& s, Logs& logs) {
  const char* why = CreateRefusal(s);
  if (!why) return true;
  logs.Add(spdlog::level::info, "session {} from {}: room not created: {}", s.id, s.Address(), why);
  s.Send(Failure(op::kCreateFailed, code::kTooManyRooms, why));
  return false;
}

void Directory::JoinRandom(Session& s) {
  // Handed over before mu_ is taken, because ClusterMatch takes it itself.
  if (cluster_) {
    ClusterMatch(s, MatchRequest::Kind::Random, {}, WireRoomOptions{});
    return;
  }
  Logs logs;
  {
    std::lock_guard lk(mu_);
    Space& sp = SpaceOf(s);
    if (s.m.room) {
      s.Send(Failure(op::kJoinRandomFailed, code::kAlreadyInRoom, "already in a room"));
      return;
    }
    if (sp.joinable.empty()) {
      s.Send(Failure(op::kJoinRandomFailed, code::kNoMatchFound, "no match found"));
      return;
    }
    Room* r = sp.joinable.begin()->second;  // the longest-waiting room
    // The index holds plain pointers while EnterRoom needs the shared one, so it is fetched by
    // name. at() would throw if a joinable room were not in byName, which is why RemoveRoom erases
    // both together.
    EnterRoom(s, sp, sp.byName.at(r->name), false, logs);
  }
  Write(logs);
}

void Directory::JoinOrCreate(Session& s, std::string_view name, const WireRoomOptions& o) {
  if (cluster_) {
    ClusterMatch(s, MatchRequest::Kind::JoinOrCreate, name, o);
    return;
  }
  Logs logs;
  const auto now = Clock::now();
  {
    std::lock_guard lk(mu_);
    Space& sp = SpaceOf(s);
    if (s.m.room) {
      s.Send(Failure(op::kCreateFailed, code::kAlreadyInRoom, "already in a room"));
      return;
    }
    const std::string key(name);
    auto it = sp.byName.find(key);
    Room* r = it == sp.byName.end() ? nullptr : it->second.get();
    if (r && r->opts.visible) {
      // A listed room's state is no secret.
      if (HasSeat(*r)) EnterRoom(s, sp, it->second, false, logs);
      else s.Send(Failure(op::kJoinFailed, r->opts.open ? code::kRoomFull : code::kRoomClosed,
                          r->opts.open ? "the room is full" : "the room is closed"));
    } else if (MayTryName(s, op::kCreateFailed, now)) {
      // A hidden or missing name, whatever the room asked for would be: making
      // a room tells that the name was free, and entering one that it was
      // taken, so each costs a guess, before any room cap is asked.
      if (r && !HasSeat(*r)) {
        FailedJoin(s, name, now, logs);
      } else {
        ctx_.admission.TakeGuess(s.Address(), now);
        if (r) EnterRoom(s, sp, it->second, false, logs);
        else if (MayCreate(s, logs)) EnterRoom(s, sp, NewRoom(s, sp, nextRoomId_++, key, o, logs), true, logs);
      }
    }
  }
  Write(logs);
}

// Registers a room and raises the counts that RemoveRoom lowers. It does not list the room: the
// EnterRoom that must follow does so through Reindex. The caller holds mu_ and has checked that
// the name is free, as emplace would keep an older entry.
std::shared_ptr<Room> Directory::NewRoom(Session& s, Space& sp, uint64_t id, std::string_view name,
                                         const WireRoomOptions& o, Logs& logs) {
  auto room = std::make_shared<Room>();
  room->id = id;
  room->name = std::string(name);
  room->logName = LogNameOf(name, o.visible);
  room->version = s.m.version;
  room->opts = o;
  // With a maximum of 60000 ms a wish for 90000 becomes 60000, and a negative wish becomes 0,
  // which means not kept. The inner max keeps the upper bound from falling below 0, which
  // std::clamp does not allow.
  room->opts.ttlMs = std::clamp(o.ttlMs, 0, std::max(0, ctx_.opts.roomTtlMaxMs));
  room->creator = s.id;
  room->creatorAddress = s.Address();
  ++roomsByCreator_[s.id];
  if (!room->creatorAddress.empty()) ctx_.admission.AddRoom(room->creatorAddress, 1);
  sp.byName.emplace(room->name, room);
  // Lookups by number happen only in MatchDone and ClaimDone, so the index is filled only with a
  // cluster. It holds plain pointers, and RemoveRoom must erase them.
  if (cluster_) byId_[id] = room.get();
  ++rooms_;
  ctx_.gauges.rooms.fetch_add(1, std::memory_order_relaxed);
  logs.Add(spdlog::level::info, "room {} created (version {}, max {}, ttl {} ms)", room->logName,
           Printable(s.m.version), room->Capacity(), room->opts.ttlMs);
  return room;
}

void Directory::Join(Session& s, std::string_view name) {
  if (cluster_) {
    ClusterMatch(s, MatchRequest::Kind::Join, name, WireRoomOptions{});
    return;
  }
  Logs logs;
  const auto now = Clock::now();
  {
    std::lock_guard lk(mu_);
    Space& sp = SpaceOf(s);
    if (s.m.room) {
      s.Send(Failure(op::kJoinFailed, code::kAlreadyInRoom, "already in a room"));
      return;
    }
    auto it = sp.byName.find(std::string(name));
    Room* r = it == sp.byName.end() ? nullptr : it->second.get();
    if (r && r->opts.visible) {
      // A listed room's state is no secret.
      if (HasSeat(*r)) EnterRoom(s, sp, it->second, false, logs);
      else s.Send(Failure(op::kJoinFailed, r->opts.open ? code::kRoomFull : code::kRoomClosed,
                          r->opts.open ? "the room is full" : "the room is closed"));
    } else if (MayTryName(s, op::kJoinFailed, now)) {
      if (r && HasSeat(*r)) {
        // The right password costs a guess as a wrong one does.
        ctx_.admission.TakeGuess(s.Address(), now);
        EnterRoom(s, sp, it->second, false, logs);
      } else {
        // Missing, or hidden and full or closed: one answer for all three.
        FailedJoin(s, name, now, logs);
      }
    }
  }
  Write(logs);
}

void Directory::Leave(Session& s) {
  Logs logs;
  {
    std::lock_guard lk(mu_);
    Space& sp = SpaceOf(s);
    // The room is left before the lobby is entered, so the list that EnterLobby sends already
    // shows the change.
    LeaveRoom(s, sp, true, logs);
    EnterLobby(s, sp);
  }
  Write(logs);
}

void Directory::SetFlag(Session& s, bool isOpen, bool value) {
  std::lock_guard lk(mu_);
  Room* room = s.m.room.get();
  if (!room) return;
  if (s.m.actor != room->master) {
    // A guest could otherwise list a password room, under its password, for everyone.
    ShardCounters& c = ctx_.shards[static_cast<size_t>(s.shard)]->counters;
    c.Add(c.refused, 1);
    s.Send(Failure(op::kError, code::kNotMaster, "only the room's master changes open and visible"));
    return;
  }
  if (isOpen) {
    room->opts.open = value;
  } else {
    if (room->opts.visible && !value) room->logName = LogNameOf(room->name, false);
    room->opts.visible = value;
  }
  Reindex(SpaceOf(s), *room);
  std::lock_guard rl(room->mu);
  Writer w;
  RoomState{room->opts.open, room->opts.visible}.EncodeBody(w);
  for (auto& p : room->members)
    if (p.get() != &s) p->SendRoom(RoomState::kOp, RoomState::kFields, w.Bytes());
}

void Directory::SetOpen(Session& s, bool open) { SetFlag(s, true, open); }
void Directory::SetVisible(Session& s, bool visible) { SetFlag(s, false, visible); }

// Passes a message to the other members under the room's lock alone, so traffic in a room does not
// wait for the directory. The session's own shared pointer keeps the room alive meanwhile.
void Directory::Relay(Session& s, int opcode, uint32_t fields, std::string_view pre, const uint8_t* body,
                      size_t bodySize) {
  Room* room = s.m.room.get();  // the session's own field, on its own thread
  if (!room) return;
  std::lock_guard rl(room->mu);
  for (auto& p : room->members)
    if (p.get() != &s) p->SendRoom(opcode, fields, pre, body, bodySize);
}

Rules::Reject Directory::RelayCall(Session& s, int opcode, uint32_t fields, std::string_view pre, const uint8_t* body,
                                   size_t bodySize, bool judge, int& strikes) {
  Room* room = s.m.room.get();  // the session's own field, on its own thread
  strikes = 0;
  if (!room) return Rules::Reject::None;
  std::lock_guard rl(room->mu);
  if (judge && room->referee.Following()) {
    const Rules::Reject why = clock_.Judge(s.m.room, s.m.actor, Reader(body, bodySize));
    if (why != Rules::Reject::None) {
      strikes = room->referee.Strikes(s.m.actor);
      return why;
    }
  }
  for (auto& p : room->members)
    if (p.get() != &s) p->SendRoom(opcode, fields, pre, body, bodySize);
  return Rules::Reject::None;
}

void Directory::HandOverIfSeated(Session& s, uint64_t seat) {
  {
    std::lock_guard lk(mu_);
    if (s.m.held) return;  // dropped meanwhile: held, and counted again by then
    if (!s.m.room || s.m.seat != seat || stopping_) {
      // Left the room (or the server stops) while the seat was being counted.
      cluster_->Unhold(s.Address(), seat);
      return;
    }
  }
  ctx_.gauges.handOvers.fetch_add(1, std::memory_order_relaxed);
  s.HandOver();
}

// Takes the session out of its room without returning it to the lobby.
void Directory::Expel(Session& s) {
  Logs logs;
  {
    std::lock_guard lk(mu_);
    // Before hello there is no version, and SpaceOf would create a space for one that was not
    // given.
    if (!s.m.hello) return;
    LeaveRoom(s, SpaceOf(s), true, logs);
  }
  Write(logs);
}

bool Directory::Gone(Session& s) {
  Logs logs;
  bool held = false;
  {
    std::lock_guard lk(mu_);
    roomsByCreator_.erase(s.id);  // its standing rooms still count against its address
    if (!s.m.hello) return false;
    auto it = spaces_.find(s.m.version);
    if (it == spaces_.end()) return false;
    Space& sp = it->second;
    const int graceMs = ctx_.opts.resumeGraceMs;
    bool mayHold = s.m.room && s.m.resume && graceMs > 0 && !stopping_ && !s.ClosedByPeer() && !s.SeatLost();
    if (mayHold && ctx_.opts.heldPerAddress > 0 && ctx_.admission.HeldOf(s.Address()) >= ctx_.opts.heldPerAddress) {
      // Dropping connections on purpose would otherwise sit one address in
      // any number of rooms: past its share, a dropped seat is let go at once.
      mayHold = false;
      ctx_.gauges.seatsNotHeld.fetch_add(1, std::memory_order_relaxed);
      logs.Add(spdlog::level::info, "session {} from {}: its address holds {} seats already; this one is not held",
               s.id, s.Address(), ctx_.opts.heldPerAddress);
    }
    if (mayHold) {
      // The seat waits for its resume; the room hears that it is away.
      held = s.m.held = true;
      s.m.heldFor = s.Address();
      ctx_.admission.AddHeld(s.m.heldFor, 1);
      held_.emplace(s.m.seat, s.shared_from_this());
      ctx_.gauges.seatsHeld.fetch_add(1, std::memory_order_relaxed);
      Reindex(sp, *s.m.room);
      if (cluster_ && ctx_.opts.heldPerAddress > 0) {
        // The address's seats held on the other nodes count too; the answer
        // comes later, and lets this one go if they make too many.
        std::weak_ptr<Session> w = s.weak_from_this();
        cluster_->Hold(s.m.heldFor, s.m.seat, graceMs, ctx_.opts.heldPerAddress, [this, w](bool over) {
          auto self = w.lock();
          if (!over || !self) return;
          Session* p = self.get();
          p->Post([this, self = std::move(self)] {
            ctx_.gauges.seatsNotHeld.fetch_add(1, std::memory_order_relaxed);
            ReleaseHeld(*self, "let go: its address holds as many seats as it may on the cluster", false);
          });
        });
      }
      Room& room = *s.m.room;
      std::lock_guard rl(room.mu);
      Writer w;
      PlayerAway{s.m.actor, graceMs}.EncodeBody(w);
      for (auto& p : room.members)
        if (p.get() != &s && p->m.resume) p->SendRoom(PlayerAway::kOp, PlayerAway::kFields, w.Bytes());
      logs.Add(spdlog::level::info, "session {}: connection lost; actor {} of room {} held for {} ms", s.id,
               s.m.actor, room.logName, graceMs);
    } else {
      LeaveRoom(s, sp, !stopping_, logs);
    }
    LeaveLobby(s, sp);
    if (sp.byName.empty() && sp.lobby.empty()) spaces_.erase(it);
  }
  Write(logs);
  return held;
}

void Directory::ReleaseHeld(Session& held, const char* why, bool counted) {
  Logs logs;
  {
    std::lock_guard lk(mu_);
    if (!held.m.held) return;  // resumed meanwhile
    held.m.held = false;
    ctx_.admission.AddHeld(held.m.heldFor, -1);
    if (cluster_ && counted) cluster_->Unhold(held.m.heldFor, held.m.seat);
    held_.erase(held.m.seat);
    ctx_.gauges.seatsHeld.fetch_sub(1, std::memory_order_relaxed);
    ctx_.gauges.seatsExpired.fetch_add(1, std::memory_order_relaxed);
    auto it = spaces_.find(held.m.version);
    if (it == spaces_.end()) return;
    logs.Add(spdlog::level::info, "session {}: held seat {}; player left", held.id, why);
    LeaveRoom(held, it->second, !stopping_, logs);
  }
  Write(logs);
}

Directory::ResumeResult Directory::Resume(Session& s, int64_t roomId, std::string_view token, uint64_t lastSeq) {
  Logs logs;
  std::shared_ptr<Session> old;
  {
    std::lock_guard lk(mu_);
    uint64_t seat = 0;
    std::array<uint8_t, 16> secret{};
    if (!ParseToken(token, seat, secret)) return ResumeResult::NotHeld;
    auto h = held_.find(seat);
    // The seat's number finds it; its secret is compared in constant time.
    if (h == held_.end() || CRYPTO_memcmp(h->second->m.secret.data(), secret.data(), secret.size()) != 0)
      return ResumeResult::NotHeld;
    old = h->second;
    std::shared_ptr<Room> room = old->m.room;
    if (!room || static_cast<int64_t>(room->id) != roomId || old->m.version != s.m.version) return ResumeResult::OtherRoom;
    if (!old->SeqInRange(lastSeq)) return ResumeResult::OutOfRange;
    if (!ctx_.admission.TakeResume(s.Address(), Clock::now())) return ResumeResult::TooMany;
    held_.erase(h);
    old->m.held = false;
    ctx_.admission.AddHeld(old->m.heldFor, -1);
    if (cluster_) cluster_->Unhold(old->m.heldFor, old->m.seat);
    ctx_.gauges.seatsHeld.fetch_sub(1, std::memory_order_relaxed);
    ctx_.gauges.resumes.fetch_add(1, std::memory_order_relaxed);
    LeaveLobby(s, SpaceOf(s));
    std::lock_guard rl(room->mu);
    for (auto& p : room->members)
      if (p == old) p = s.shared_from_this();
    s.GuardQueueWith(&room->mu);
    old->GuardQueueWith(nullptr);
    s.m.room = room;
    s.m.actor = old->m.actor;
    old->m.room.reset();
    old->m.actor = 0;
    // Under the room's lock: the resumed reply, then what was missed, then
    // anything newer.
    Writer w;
    // A client that says so gets a new secret with its seat: the token it
    // resumed with is spent, so a copied token cannot take the seat back later.
    std::array<uint8_t, 16> fresh = old->m.secret;
    if (s.m.rotates) RandomBytes(fresh);
    Resumed resumed;
    resumed.roomId = static_cast<int64_t>(room->id);
    resumed.self = s.m.actor;
    resumed.master = room->master;
    resumed.actors.reserve(room->members.size());
    for (auto& mem : room->members) resumed.actors.push_back(mem->m.actor);
    resumed.lastSeq = static_cast<int64_t>(old->LastSeqIn());
    resumed.rotated = s.m.rotates;
    const std::string token = s.m.rotates ? TokenOf(old->m.seat, fresh) : std::string();
    resumed.token = token;
    resumed.Encode(w);
    s.Send(w.ToFrame());
    s.TakeSeat(*old, lastSeq);
    s.m.secret = fresh;
    Reindex(SpaceOf(s), *room);
    Writer back;
    PlayerBack{s.m.actor}.EncodeBody(back);
    for (auto& p : room->members)
      if (p.get() != &s && p->m.resume) p->SendRoom(PlayerBack::kOp, PlayerBack::kFields, back.Bytes());
    logs.Add(spdlog::level::info, "session {} resumed actor {} of room {} (was session {})", s.id, s.m.actor,
             room->logName, old->id);
  }
  Write(logs);
  // The old connection's last reference goes on its own thread.
  Session* o = old.get();
  o->PostRelease(std::move(old));
  return ResumeResult::Resumed;
}

void Directory::Tick(Clock::time_point now) {
  Logs logs;
  bool trim = false;
  std::vector<std::string> asks;
  {
    std::lock_guard lk(mu_);
    for (size_t n = 0; n < kSweepBatch && !expiry_.empty() && expiry_.begin()->first <= now; ++n) {
      std::shared_ptr<Room> room = expiry_.begin()->second;
      auto sp = spaces_.find(room->version);
      if (sp == spaces_.end()) {
        Unexpire(*room);
        continue;
      }
      RemoveRoom(sp->second, room, logs);
    }
    const auto listEvery = std::chrono::milliseconds(std::max(0, ctx_.opts.lobbyListEveryMs));
    if (cluster_) asks = ListsDue(now);
    for (auto it = spaces_.begin(); it != spaces_.end();) {
      Space& sp = it->second;
      if (sp.listDirty && now - sp.listSent >= listEvery) {
        sp.listDirty = false;
        sp.listSent = now;
        if (!sp.lobby.empty()) {
          Frame list = ListFrame(sp);
          for (auto& [p, s] : sp.lobby) s->Send(list);
        }
      }
      if (sp.byName.empty() && sp.lobby.empty()) {
        it = spaces_.erase(it);
        continue;
      }
      // A table that held many rooms gives its buckets back when they have gone.
      if (sp.byName.bucket_count() > 4 * sp.byName.size() + 1024) sp.byName.rehash(0);
      ++it;
    }
    if (removedSinceTrim_ >= kTrimAfterRemoved && now - lastTrim_ >= kTrimEvery) {
      removedSinceTrim_ = 0;
      lastTrim_ = now;
      trim = true;
    }
  }
  Write(logs);
  // Outside the lock: a refused ask answers at once, and its answer takes the lock.
  for (const std::string& version : asks) FetchList(version);
  SweepStalls();
  if (trim) malloc_trim(0);  // outside the lock: the freed rooms' pages go back to the system
}

// --- with a cluster ------------------------------------------------------------

struct Directory::Match {
  // What this node remembers of a request while the cluster works on it. The request itself is
  // moved away, and MatchDone needs the name and the options to create the room or word the
  // answer.
  MatchRequest::Kind kind = MatchRequest::Kind::Random;
  std::string version, name, reservation;
  WireRoomOptions opts;
  // The number set aside for a room created by this request; it stays 0 for the other kinds.
  uint64_t localId = 0;
};

// Sends a join of any kind to the shared directory. It checks and fills the request under mu_,
// then returns; the answer arrives on the cluster's thread and is posted to the session's own,
// where MatchDone runs.
void Directory::ClusterMatch(Session& s, MatchRequest::Kind kind, std::string_view name, const WireRoomOptions& o) {
  const int replyOp = ReplyOpOf(kind);
  const auto now = Clock::now();
  auto m = std::make_shared<Match>();
  MatchRequest q;
  {
    std::lock_guard lk(mu_);
    if (s.m.room) {
      s.Send(Failure(replyOp, code::kAlreadyInRoom, "already in a room"));
      return;
    }
    // One request at a time for a session, since a second answer could reserve a second seat.
    // MatchDone and ClaimDone clear the flag.
    if (s.m.matching) {
      s.Send(Failure(replyOp, code::kJoinPending, "a join is already on its way"));
      return;
    }
    s.m.matching = true;
    m->kind = q.kind = kind;
    m->version = q.version = s.m.version;
    m->name = q.name = std::string(name);
    m->opts = o;
    if (kind == MatchRequest::Kind::JoinOrCreate) {
      q.open = o.open;
      q.visible = o.visible;
      // A wish of 0 or less means the largest room allowed.
      q.capacity = o.maxPlayers > 0 ? o.maxPlayers : limit::kMaxPlayers;
      // This node's caps are judged now, because the cluster cannot see them; a request that turns
      // out to need a new room then comes back as Capped.
      q.mayCreate = CreateRefusal(s) == nullptr;
      // The number is spent even if no room comes of it, so gaps between room numbers are normal.
      m->localId = q.localId = nextRoomId_++;
    }
    // As alone: a hidden name is looked at only while the connection and its
    // address have guesses left.
    const bool backingOff = s.m.failedJoins >= ctx_.opts.freeFailsPerConnection && now < s.m.nextJoinAt;
    q.mayGuess = !backingOff && ctx_.admission.HasGuess(s.Address(), now);
    q.address = s.Address();
    q.guessPerSecond = ctx_.opts.guessPerSecond;
    q.guessBurst = ctx_.opts.guessBurst;
    q.roomsPerAddress = ctx_.opts.roomsPerAddress;
    // Made only for a client that can follow to another node; it is the secret the client will
    // show there.
    if (s.m.follows) m->reservation = q.reservation = NewReservation();
  }
  // A weak pointer, so a pending request does not keep a closed session alive.
  std::weak_ptr<Session> w = s.weak_from_this();
  cluster_->Match(std::move(q), [this, w, m](MatchResult res) {
    auto self = w.lock();
    if (!self) {
      // The session has gone, so whatever the cluster set aside is given back right here, on its
      // thread.
      Abandon(*m, res);
      return;
    }
    // Taken first because the lambda's capture moves self away.
    Session* p = self.get();
    p->Post([this, self = std::move(self), m, res = std::move(res)]() mutable { MatchDone(*self, *m, res); });
  });
}

// Undoes an answer nobody will use: a created entry is removed and a reserved seat released. The
// other outcomes set nothing aside. It touches only the cluster, so it works with or without mu_.
void Directory::Abandon(const Match& m, const MatchResult& res) {
  using O = MatchResult::Outcome;
  if (res.outcome == O::Created) cluster_->Remove(m.version, res.key);
  else if (res.outcome == O::Here || res.outcome == O::Elsewhere) cluster_->Release(m.version, res.key, res.reservation);
}

void Directory::MatchDone(Session& s, Match& m, MatchResult& res) {
  using O = MatchResult::Outcome;
  Logs logs;
  const auto now = Clock::now();
  const int replyOp = ReplyOpOf(m.kind);
  {
    std::lock_guard lk(mu_);
    s.m.matching = false;
    // Gone, or in a room some other way meanwhile: nothing is kept for it.
    if (!s.m.hello || !s.m.inLobby || s.m.room || stopping_) {
      Abandon(m, res);
      return;
    }
    Space& sp = SpaceOf(s);
    ctx_.gauges.directoryJoins.fetch_add(1, std::memory_order_relaxed);
    // One of our rooms, if it still has a seat.
    auto enter = [&](Room* r) {
      if (r && r->opts.open && static_cast<int>(r->members.size()) < r->Capacity()) {
        EnterRoom(s, sp, sp.byName.at(r->name), false, logs, res.reservation);
        return;
      }
      cluster_->Release(m.version, res.key, res.reservation);
      if (m.kind == MatchRequest::Kind::Random) s.Send(Failure(op::kJoinRandomFailed, code::kNoMatchFound, "no match found"));
      else s.Send(Failure(op::kJoinFailed, code::kRoomMissing, "no such room"));
    };
    switch (res.outcome) {
      case O::Created: {
        if (auto it = sp.byName.find(m.name); it != sp.byName.end()) {
          // Ours already (the shared directory had lost it): that room it is.
          it->second->clusterKey = res.key;
          enter(it->second.get());
          break;
        }
        ctx_.admission.TakeGuess(s.Address(), now);
        auto room = NewRoom(s, sp, m.localId, m.name, m.opts, logs);
        room->clusterKey = res.key;
        EnterRoom(s, sp, room, true, logs, res.reservation);
        break;
      }
      case O::Here: {
        auto it = byId_.find(res.roomId);
        Room* r = it == byId_.end() ? nullptr : it->second;
        enter(r && r->clusterKey == res.key && r->version == s.m.version ? r : nullptr);
        break;
      }
      case O::Elsewhere:
        if (!s.m.follows) {
          cluster_->Release(m.version, res.key, res.reservation);
          s.Send(Failure(replyOp, code::kCannotFollow,
                         "the room is on another server, and this copy of the game cannot follow it there"));
          break;
        } else {
          Writer w;
          MoveTo{res.url, m.reservation, res.reservationMs}.Encode(w);
          s.Send(w.ToFrame());
          ctx_.gauges.moves.fetch_add(1, std::memory_order_relaxed);
          logs.Add(spdlog::level::debug, "session {}: a seat reserved on {}; sent there", s.id, res.url);
        }
        break;
      case O::Full:
      case O::Closed: {
        const bool full = res.outcome == O::Full;
        s.Send(Failure(op::kJoinFailed, full ? code::kRoomFull : code::kRoomClosed,
                       full ? "the room is full" : "the room is closed"));
        break;
      }
      case O::Missing:
        if (m.kind == MatchRequest::Kind::Random) s.Send(Failure(op::kJoinRandomFailed, code::kNoMatchFound, "no match found"));
        else FailedJoin(s, m.name, now, logs);
        break;
      case O::Throttled:
      case O::ThrottledCreate: {
        ShardCounters& c = ctx_.shards[static_cast<size_t>(s.shard)]->counters;
        c.Add(c.throttledJoins, 1);
        s.Send(Failure(res.outcome == O::Throttled ? op::kJoinFailed : op::kCreateFailed, code::kRateLimited,
                       "too many failed joins; wait"));
        break;
      }
      case O::Capped: {
        const char* why = CreateRefusal(s);
        if (!why) why = "a room cap is reached";
        logs.Add(spdlog::level::info, "session {} from {}: room not created: {}", s.id, s.Address(), why);
        s.Send(Failure(op::kCreateFailed, code::kTooManyRooms, why));
        break;
      }
      case O::NoMatch:
        s.Send(Failure(op::kJoinRandomFailed, code::kNoMatchFound, "no match found"));
        break;
      case O::Down:
        ctx_.gauges.directoryDown.fetch_add(1, std::memory_order_relaxed);
        s.Send(Failure(replyOp, code::kDirectoryDown, "matchmaking is unavailable for the moment; try again"));
        break;
    }
  }
  Write(logs);
  s.Placed();
}

// Takes up a seat reserved here by way of another node. False means the client has already been
// refused; true means the cluster was asked and ClaimDone will finish.
bool Directory::Claim(Session& s, std::string_view reservation) {
  if (!cluster_) {
    s.RefuseClaim("this server keeps no shared directory", false);
    return false;
  }
  if (!IsReservation(reservation)) {
    s.RefuseClaim("not a seat reservation", false);
    return false;
  }
  {
    std::lock_guard lk(mu_);
    // Blocks ordinary joins until ClaimDone has run, just as a pending match does.
    s.m.matching = true;
  }
  std::weak_ptr<Session> w = s.weak_from_this();
  cluster_->Claim(std::string(reservation), [this, w](ClaimResult res) {
    auto self = w.lock();
    if (!self) {
      // The client left before the answer came, so the seat it had claimed is given back.
      if (res.outcome == ClaimResult::Outcome::Ok) cluster_->Release(res.version, res.key, res.reservation);
      return;
    }
    Session* p = self.get();
    p->Post([this, self = std::move(self), res = std::move(res)]() mutable { ClaimDone(*self, res); });
  });
  return true;
}

// Finishes a claim on the session's thread. A seat that was granted but cannot be used is
// released, whatever the reason.
void Directory::ClaimDone(Session& s, ClaimResult& res) {
  Logs logs;
  const char* refused = nullptr;
  bool usable = false;
  {
    std::lock_guard lk(mu_);
    s.m.matching = false;
    // Noted under the lock and used after it: a session that has left or is already in a room gets
    // no refusal.
    usable = s.m.hello && s.m.inLobby && !s.m.room && !stopping_;
    if (res.outcome != ClaimResult::Outcome::Ok) {
      refused = res.why;
    } else {
      auto it = byId_.find(res.roomId);
      Room* r = it == byId_.end() ? nullptr : it->second;
      // The reserved seat is kept even if the room was closed meanwhile: it was promised.
      if (!usable || !r || r->clusterKey != res.key || r->version != s.m.version ||
          static_cast<int>(r->members.size()) >= r->Capacity()) {
        cluster_->Release(res.version, res.key, res.reservation);
        refused = "the reserved room is gone or full";
      } else {
        Space& sp = SpaceOf(s);
        // Entered without a look at the open flag, unlike the joins.
        EnterRoom(s, sp, sp.byName.at(r->name), false, logs, res.reservation);
        ctx_.gauges.claims.fetch_add(1, std::memory_order_relaxed);
        logs.Add(spdlog::level::info, "session {} took its reserved seat in room {}", s.id, r->logName);
      }
    }
  }
  Write(logs);
  // Sent after mu_ is released. The second argument is true only when the directory could not be
  // reached, which sets that apart from a seat that is gone.
  if (refused && usable) s.RefuseClaim(refused, res.outcome == ClaimResult::Outcome::Down);
  s.Placed();
}

std::vector<std::string> Directory::ListsDue(Clock::time_point now) {
  // Under the lock (from Tick): the lists of every node are asked for at most
  // once a second for each version that has someone in its lobby.
  std::vector<std::string> due;
  // A setting of 250 ms is raised to one second, while 5000 ms stays as it is.
  const auto every = std::max<Clock::duration>(std::chrono::milliseconds(ctx_.opts.lobbyListEveryMs), std::chrono::seconds(1));
  for (auto& [version, sp] : spaces_) {
    if (sp.lobby.empty() || sp.listAsked || now - sp.listAskedAt < every) continue;
    // Keeps a slow answer from piling up further requests; FetchList's callback clears it.
    sp.listAsked = true;
    sp.listAskedAt = now;
    due.push_back(version);
  }
  return due;
}

void Directory::FetchList(const std::string& version) {
  cluster_->List(version, limit::kListedRooms, [this, version](bool ok, int players, std::vector<ListedRoom> rooms) {
    Frame f;
    if (ok) {
      RoomList list;
      list.playersInRooms = players;
      const size_t n = std::min(rooms.size(), limit::kListedRooms);
      list.rooms.reserve(n);
      for (size_t i = 0; i < n; ++i)
        list.rooms.push_back({rooms[i].name, rooms[i].open, rooms[i].members, rooms[i].capacity});
      Writer w;
      list.Encode(w);
      f = w.ToFrame();
    }
    std::lock_guard lk(mu_);
    auto it = spaces_.find(version);
    if (it == spaces_.end()) return;
    Space& sp = it->second;
    sp.listAsked = false;
    // Without the shared directory, this node's own list stands in.
    const bool changed = !f != !sp.clusterList || (f && *f != *sp.clusterList);
    sp.clusterList = std::move(f);
    sp.clusterPlayers = ok ? players : sp.listedPlayers;
    if (changed) sp.listDirty = true;
  });
}

}  // namespace lf::rooms
