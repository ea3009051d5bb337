#include "server/Directory.h"

#include <algorithm>

#include "server/ServerContext.h"
#include "server/Session.h"

namespace lf::rooms {

namespace {

constexpr auto kSweepEvery = std::chrono::seconds(1);

Frame Failure(int opcode, int code, const char* message) {
  Writer w;
  w.Array(3).Int(opcode).Int(code).Str(message);
  return w.ToFrame();
}

}  // namespace

Directory::Directory(ServerContext& ctx) : ctx_(ctx) {
  Writer w;
  w.Array(1).Int(op::kLobbyJoined);
  lobbyJoined_ = w.ToFrame();
}

Directory::~Directory() { Clear(); }

void Directory::Clear() {
  std::lock_guard lk(mu_);
  for (auto& [v, sp] : spaces_)
    for (auto& [n, room] : sp.byName) {
      std::lock_guard rl(room->mu);
      room->members.clear();
    }
  spaces_.clear();
}

std::string Directory::LogNameOf(std::string_view name, bool visible) const {
  // A hidden room's name is its password.
  return visible ? Printable(name) : "hidden " + ctx_.hasher.Short(name);
}

Directory::Space& Directory::SpaceOf(Session& s) { return spaces_[s.m.version]; }

Frame Directory::ListFrame(const Space& sp) const {
  Writer w;
  const size_t n = std::min(sp.visible.size(), limit::kListedRooms);
  w.Array(3).Int(op::kRoomList).Int(sp.playersInRooms).Array(static_cast<uint32_t>(n));
  size_t i = 0;
  for (const auto& [id, room] : sp.visible) {
    if (i++ == n) break;
    w.Array(4).Str(room->name).Bool(room->opts.open).Int(static_cast<int64_t>(room->members.size())).Int(room->Capacity());
  }
  return w.ToFrame();
}

void Directory::EnterLobby(Session& s, Space& sp) {
  s.m.inLobby = true;
  if (sp.lobby.insert(&s).second) ctx_.gauges.lobby.fetch_add(1, std::memory_order_relaxed);
  s.Send(lobbyJoined_);
  s.Send(ListFrame(sp));
}

void Directory::LeaveLobby(Session& s, Space& sp) {
  s.m.inLobby = false;
  if (sp.lobby.erase(&s)) ctx_.gauges.lobby.fetch_sub(1, std::memory_order_relaxed);
}

void Directory::Hello(Session& s, std::string_view version) {
  std::lock_guard lk(mu_);
  s.m.hello = true;
  s.m.version = std::string(version);
  EnterLobby(s, SpaceOf(s));
}

void Directory::Reindex(Space& sp, Room& room) {
  const bool listed = room.opts.visible;
  const bool joinable = listed && room.opts.open && static_cast<int>(room.members.size()) < room.Capacity();
  if (listed) sp.visible[room.id] = &room;
  else sp.visible.erase(room.id);
  if (joinable) sp.joinable[room.id] = &room;
  else sp.joinable.erase(room.id);
  sp.listDirty = true;
}

void Directory::RemoveRoom(Space& sp, const std::shared_ptr<Room>& room) {
  sp.visible.erase(room->id);
  sp.joinable.erase(room->id);
  sp.byName.erase(room->name);
  sp.listDirty = true;
  ctx_.gauges.rooms.fetch_sub(1, std::memory_order_relaxed);
  ctx_.log.info("room {} removed", room->logName);
}

void Directory::EnterRoom(Session& s, Space& sp, const std::shared_ptr<Room>& room, bool created) {
  LeaveLobby(s, sp);
  std::lock_guard rl(room->mu);
  const int actor = room->nextActor++;
  if (room->members.empty()) room->master = actor;  // the creator, or the first into a kept empty room
  Writer w;
  w.Array(2).Int(op::kPlayerEntered).Int(actor);
  Frame entered = w.ToFrame();
  for (auto& other : room->members) other->Send(entered);
  room->members.push_back(s.shared_from_this());
  s.m.room = room;
  s.m.actor = actor;
  // Two players of the game's version: a match the referee can follow starts.
  if (room->members.size() == 2 && Referee::Follows(room->version)) {
    const int other = room->members[0]->m.actor == room->master ? room->members[1]->m.actor : room->members[0]->m.actor;
    room->referee.Begin(room->master, other);
  } else {
    room->referee.Stop();
  }
  ++sp.playersInRooms;
  Reindex(sp, *room);
  // Sent under the room lock, so that nothing from the room overtakes it.
  Writer j;
  j.Array(10).Int(op::kRoomJoined).Int(static_cast<int64_t>(room->id)).Str(room->name).Int(actor).Int(room->master);
  j.Array(static_cast<uint32_t>(room->members.size()));
  for (auto& mem : room->members) j.Int(mem->m.actor);
  j.Bool(room->opts.open).Bool(room->opts.visible).Int(room->Capacity()).Int(sp.playersInRooms);
  s.Send(j.ToFrame());
  ctx_.log.debug("session {} {} room {} as actor {}", s.id, created ? "created" : "joined", room->logName, actor);
}

void Directory::LeaveRoom(Session& s, Space& sp, bool tellOthers) {
  std::shared_ptr<Room> room = std::move(s.m.room);
  s.m.room.reset();
  if (!room) return;
  const int actor = s.m.actor;
  s.m.actor = 0;
  bool empty = false;
  {
    std::lock_guard rl(room->mu);
    std::erase_if(room->members, [&](const std::shared_ptr<Session>& p) { return p.get() == &s; });
    room->referee.Stop();  // the match is over for the room
    if (room->master == actor && !room->members.empty()) {
      // The longest-standing player takes over.
      int lowest = room->members.front()->m.actor;
      for (auto& p : room->members) lowest = std::min(lowest, p->m.actor);
      room->master = lowest;
    }
    if (tellOthers && !room->members.empty()) {
      Writer w;
      w.Array(3).Int(op::kPlayerLeft).Int(actor).Int(room->master);
      Frame left = w.ToFrame();
      for (auto& p : room->members) p->Send(left);
    }
    empty = room->members.empty();
  }
  --sp.playersInRooms;
  if (empty) {
    room->emptySince = std::chrono::steady_clock::now();
    if (room->opts.ttlMs == 0) {
      RemoveRoom(sp, room);
      return;
    }
  }
  Reindex(sp, *room);
}

void Directory::JoinRandom(Session& s) {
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
  EnterRoom(s, sp, sp.byName.at(r->name), false);
}

void Directory::JoinOrCreate(Session& s, std::string_view name, const WireRoomOptions& o) {
  std::lock_guard lk(mu_);
  Space& sp = SpaceOf(s);
  if (s.m.room) {
    s.Send(Failure(op::kCreateFailed, code::kAlreadyInRoom, "already in a room"));
    return;
  }
  const std::string key(name);
  if (auto it = sp.byName.find(key); it != sp.byName.end()) {
    Room& r = *it->second;
    if (!r.opts.open) {
      s.Send(Failure(op::kJoinFailed, code::kRoomClosed, "the room is closed"));
      return;
    }
    if (static_cast<int>(r.members.size()) >= r.Capacity()) {
      s.Send(Failure(op::kJoinFailed, code::kRoomFull, "the room is full"));
      return;
    }
    EnterRoom(s, sp, it->second, false);
    return;
  }
  auto room = std::make_shared<Room>();
  room->id = nextRoomId_++;
  room->name = key;
  room->logName = LogNameOf(key, o.visible);
  room->version = s.m.version;
  room->opts = o;
  sp.byName.emplace(key, room);
  ctx_.gauges.rooms.fetch_add(1, std::memory_order_relaxed);
  ctx_.log.info("room {} created (version {}, max {}, ttl {} ms)", room->logName, Printable(s.m.version),
                room->Capacity(), o.ttlMs);
  EnterRoom(s, sp, room, true);
}

void Directory::Join(Session& s, std::string_view name) {
  std::lock_guard lk(mu_);
  Space& sp = SpaceOf(s);
  if (s.m.room) {
    s.Send(Failure(op::kJoinFailed, code::kAlreadyInRoom, "already in a room"));
    return;
  }
  auto it = sp.byName.find(std::string(name));
  if (it == sp.byName.end()) {
    s.Send(Failure(op::kJoinFailed, code::kRoomMissing, "no such room"));
    return;
  }
  Room& r = *it->second;
  if (!r.opts.open) {
    s.Send(Failure(op::kJoinFailed, code::kRoomClosed, "the room is closed"));
    return;
  }
  if (static_cast<int>(r.members.size()) >= r.Capacity()) {
    s.Send(Failure(op::kJoinFailed, code::kRoomFull, "the room is full"));
    return;
  }
  EnterRoom(s, sp, it->second, false);
}

void Directory::Leave(Session& s) {
  std::lock_guard lk(mu_);
  Space& sp = SpaceOf(s);
  LeaveRoom(s, sp, true);
  EnterLobby(s, sp);
}

void Directory::SetOpen(Session& s, bool open) {
  std::lock_guard lk(mu_);
  Room* room = s.m.room.get();
  if (!room) return;
  room->opts.open = open;
  Reindex(SpaceOf(s), *room);
  std::lock_guard rl(room->mu);
  Writer w;
  w.Array(3).Int(op::kRoomState).Bool(room->opts.open).Bool(room->opts.visible);
  Frame f = w.ToFrame();
  for (auto& p : room->members)
    if (p.get() != &s) p->Send(f);
}

void Directory::SetVisible(Session& s, bool visible) {
  std::lock_guard lk(mu_);
  Room* room = s.m.room.get();
  if (!room) return;
  if (room->opts.visible && !visible) room->logName = LogNameOf(room->name, false);
  room->opts.visible = visible;
  Reindex(SpaceOf(s), *room);
  std::lock_guard rl(room->mu);
  Writer w;
  w.Array(3).Int(op::kRoomState).Bool(room->opts.open).Bool(room->opts.visible);
  Frame f = w.ToFrame();
  for (auto& p : room->members)
    if (p.get() != &s) p->Send(f);
}

void Directory::Relay(Session& s, const Frame& f) {
  Room* room = s.m.room.get();  // the session's own field, on its own thread
  if (!room) return;
  std::lock_guard rl(room->mu);
  for (auto& p : room->members)
    if (p.get() != &s) p->Send(f);
}

Rules::Reject Directory::RelayCall(Session& s, const Frame& f, const Reader& call, bool judge, int& strikes) {
  Room* room = s.m.room.get();
  strikes = 0;
  if (!room) return Rules::Reject::None;
  std::lock_guard rl(room->mu);
  if (judge && room->referee.Following()) {
    const Rules::Reject why = room->referee.Judge(s.m.actor, call);
    if (why != Rules::Reject::None) {
      strikes = room->referee.Strikes(s.m.actor);
      return why;
    }
  }
  for (auto& p : room->members)
    if (p.get() != &s) p->Send(f);
  return Rules::Reject::None;
}

void Directory::Expel(Session& s) {
  std::lock_guard lk(mu_);
  if (!s.m.hello) return;
  LeaveRoom(s, SpaceOf(s), true);
}

void Directory::Gone(Session& s) {
  std::lock_guard lk(mu_);
  if (!s.m.hello) return;
  auto it = spaces_.find(s.m.version);
  if (it == spaces_.end()) return;
  Space& sp = it->second;
  LeaveRoom(s, sp, !stopping_);
  LeaveLobby(s, sp);
  if (sp.byName.empty() && sp.lobby.empty()) spaces_.erase(it);
}

void Directory::Tick(std::chrono::steady_clock::time_point now) {
  std::lock_guard lk(mu_);
  const bool sweep = now - lastSweep_ >= kSweepEvery;
  if (sweep) lastSweep_ = now;
  for (auto it = spaces_.begin(); it != spaces_.end();) {
    Space& sp = it->second;
    if (sweep) {
      std::vector<std::shared_ptr<Room>> expired;
      for (auto& [name, room] : sp.byName)
        if (room->members.empty() && now - room->emptySince >= std::chrono::milliseconds(room->opts.ttlMs))
          expired.push_back(room);
      for (auto& r : expired) RemoveRoom(sp, r);
    }
    if (sp.listDirty) {
      sp.listDirty = false;
      if (!sp.lobby.empty()) {
        Frame list = ListFrame(sp);
        for (Session* s : sp.lobby) s->Send(list);
      }
    }
    if (sp.byName.empty() && sp.lobby.empty()) it = spaces_.erase(it);
    else ++it;
  }
}

}  // namespace lf::rooms
