/*
 * Lets each copy of the game change the hub's shared State directly: entering or leaving a room
 * updates its player list and master at once, then queues a closure on every other copy in it.
 * Each queued item carries a connection number, a room membership and the poll it is due at, and
 * Poll() skips items whose connection or membership is no longer current. Calls and events cross
 * as encoded values and are decoded on arrival. State and clients point at each other with plain
 * pointers, so a client leaves its room and the hub's list before it dies. Nothing here locks, so
 * all copies of one hub must run on one thread.
 */
#include "platform/MemoryRoomService.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <list>

#include "platform/Log.h"

namespace lf {

namespace {
constexpr const char* kTag = "rooms";
// Declared ahead because State stores pointers to clients, while the class itself needs the
// complete State.
class MemoryRoomClient;
}  // namespace

struct MemoryRoomHub::State {
  struct Room {
    std::string name;
    std::string version;
    RoomOptions options;
    std::vector<MemoryRoomClient*> players;  // in joining order
    // Counts up and is not reused while the room exists, so a lower number always means an earlier
    // arrival.
    int nextActor = 1;
    int masterActor = 0;
    int64_t emptySinceMs = -1;  // kept empty since then (KeepEmptyRooms)
  };
  std::list<Room> rooms;  // creation order; stable addresses
  std::vector<MemoryRoomClient*> clients;
  bool refuse = false;
  bool keepEmpty = false;
  int64_t nowMs = 0;
  // Starts at 1 because 0 in a queued item means that it is not tied to a room.
  uint64_t nextMembership = 1;

  // A room is identified by version and name together: the same name under two game versions gives
  // two separate rooms.
  Room* FindRoom(const std::string& version, const std::string& name) {
    for (auto& r : rooms)
      if (r.version == version && r.name == name) return &r;
    return nullptr;
  }
  void RemoveRoom(Room* room) {
    // As on the server: a closed room nobody is in can never be entered again.
    if (keepEmpty && room->options.emptyRoomTtlMs > 0 && room->options.isOpen) {
      // The room stays in the list with its time stamped; AdvanceMs() removes it later, or
      // EnterRoom() clears the stamp when somebody comes in.
      room->emptySinceMs = nowMs;
      return;
    }
    // Compared by address, since a name alone may match a room of another version. The pointer is
    // dead after this call.
    rooms.remove_if([&](const Room& r) { return &r == room; });
  }
  void RoomsChanged(const std::string& version);
};

namespace {

// A limit of 0 means no limit. With a limit of 2, one player gives false and two give true.
bool Full(const MemoryRoomHub::State::Room& r) {
  return r.options.maxPlayers > 0 && static_cast<int>(r.players.size()) >= r.options.maxPlayers;
}

RoomInfo InfoOf(const MemoryRoomHub::State::Room& r) {
  return RoomInfo{r.name, r.options.isOpen, r.options.isVisible, static_cast<int>(r.players.size()),
                  r.options.maxPlayers};
}

class MemoryRoomClient final : public RoomService {
 public:
  using Room = MemoryRoomHub::State::Room;

  MemoryRoomClient(std::shared_ptr<MemoryRoomHub> hub, Log& log, std::shared_ptr<MessageTap> tap)
      : hub_(std::move(hub)), log_(log), tap_(std::move(tap)) {
    S().clients.push_back(this);
  }
  ~MemoryRoomClient() override {
    // Going away counts as a lost connection for the others in the room.
    LeaveCurrentRoom();
    // Done after leaving the room; hub_ still owns the State here, as members are destroyed only
    // after this body.
    std::erase(S().clients, this);
  }

  // --- connection ---
  bool Connect(const std::string& gameVersion) override {
    if (connected_) {
      log_.Warn(kTag, "connect: already connected");
      return false;
    }
    // Gives this connection its own number, so Poll() skips whatever was queued under an earlier
    // one.
    ++conn_;
    // Still returns true: the result says only that the attempt was started, and the failure
    // arrives as a report from Poll().
    if (S().refuse) {
      Queue([](MemoryRoomClient& c) { c.Report([](RoomListener& l) { l.OnConnectFailed("the room service refused the connection"); }); });
      return true;
    }
    connected_ = true;
    version_ = gameVersion;
    Tap("connected", 0, "memory");
    EnterLobby();
    return true;
  }

  void Disconnect() override { LoseConnection(kDisconnectedByClient); }

  void LoseConnection(const std::string& reason) {
    if (!connected_) return;
    LeaveCurrentRoom();
    connected_ = false;
    inLobby_ = false;
    ++conn_;  // whatever was still queued belongs to the old connection
    Tap("disconnected", 0, reason);
    // Queued after conn_ has moved on, so this report carries the new number and passes the check
    // in Poll().
    Queue([reason](MemoryRoomClient& c) { c.Report([&](RoomListener& l) { l.OnDisconnected(reason); }); });
  }

  bool IsConnected() const override { return connected_; }
  bool InLobby() const override { return inLobby_; }
  bool InRoom() const override { return room_ != nullptr; }

  // --- rooms ---
  void JoinRandomRoom() override {
    if (int code = NotReady()) {
      const std::string msg = code == MemoryRoomError::kNotConnected ? "not connected" : "already in a room";
      Queue([code, msg](MemoryRoomClient& c) { c.Report([&](RoomListener& l) { l.OnJoinRandomFailed(code, msg); }); });
      return;
    }
    // Takes the first match in creation order, so the oldest suitable room fills up first. With A
    // full and B holding 1 of 2, the copy enters B.
    for (auto& r : S().rooms) {
      if (r.version != version_ || !r.options.isOpen || !r.options.isVisible || Full(r)) continue;
      EnterRoom(r);
      return;
    }
    Queue([](MemoryRoomClient& c) {
      c.Report([](RoomListener& l) { l.OnJoinRandomFailed(MemoryRoomError::kNoMatchFound, "No match found"); });
    });
  }

  void JoinOrCreateRoom(const std::string& name, const RoomOptions& options) override {
    int code = NotReady();
    std::string msg = code == MemoryRoomError::kNotConnected ? "not connected" : "already in a room";
    // Arguments are looked at only when the state allows the operation, so "not connected" or
    // "already in a room" wins over a bad request.
    if (!code && (name.empty() || options.maxPlayers < 0)) {
      code = MemoryRoomError::kBadRequest;
      msg = name.empty() ? "the room name is empty" : "the player limit is negative";
    }
    if (code) {
      Queue([code, msg](MemoryRoomClient& c) { c.Report([&](RoomListener& l) { l.OnCreateRoomFailed(code, msg); }); });
      return;
    }
    // An existing room keeps its own options and the ones passed in are ignored. A refusal on this
    // path is reported through OnJoinRoomFailed, not OnCreateRoomFailed.
    if (Room* r = S().FindRoom(version_, name)) {
      if (JoinRefused(*r)) return;
      EnterRoom(*r);
      return;
    }
    // Added empty; EnterRoom() then finds no players in it and makes this copy actor 1 and master.
    Room& r = S().rooms.emplace_back();
    r.name = name;
    r.version = version_;
    r.options = options;
    EnterRoom(r);
  }

  void JoinRoom(const std::string& name) override {
    if (int code = NotReady()) {
      const std::string msg = code == MemoryRoomError::kNotConnected ? "not connected" : "already in a room";
      Queue([msg](MemoryRoomClient& c) { c.Report([&](RoomListener& l) { l.OnJoinRoomFailed(JoinFailure::Other, msg); }); });
      return;
    }
    Room* r = S().FindRoom(version_, name);
    if (!r) {
      Queue([](MemoryRoomClient& c) { c.Report([](RoomListener& l) { l.OnJoinRoomFailed(JoinFailure::Missing, "no such room"); }); });
      return;
    }
    if (JoinRefused(*r)) return;
    EnterRoom(*r);
  }

  void LeaveRoom() override {
    if (!room_) {
      log_.Warn(kTag, "leave: not in a room");
      return;
    }
    LeaveCurrentRoom();
    Tap("left_room", 0, "");
    EnterLobby();
  }

  std::optional<RoomInfo> CurrentRoom() const override {
    if (!room_) return std::nullopt;
    return InfoOf(*room_);
  }
  void SetRoomOpen(bool open) override {
    if (!room_) { log_.Warn(kTag, "set room open: not in a room"); return; }
    room_->options.isOpen = open;
    S().RoomsChanged(version_);
  }
  void SetRoomVisible(bool visible) override {
    if (!room_) { log_.Warn(kTag, "set room visible: not in a room"); return; }
    room_->options.isVisible = visible;
    S().RoomsChanged(version_);
  }
  std::vector<RoomInfo> RoomList() const override { return roomList_; }
  std::vector<PlayerInfo> PlayerList() const override {
    std::vector<PlayerInfo> v;
    if (!room_) return v;
    // Lists the players this copy has heard of, which with latency may trail the hub, while the
    // master flag is read from the room as it is now.
    for (int a : seen_) v.push_back(PlayerInfo{a, a == actor_, a == room_->masterActor});
    std::sort(v.begin(), v.end(), [](const PlayerInfo& a, const PlayerInfo& b) { return a.actorNumber < b.actorNumber; });
    return v;
  }
  PlayerInfo LocalPlayer() const override { return InfoFor(this); }
  bool IsMasterClient() const override { return room_ && room_->masterActor == actor_; }
  int CountOfPlayersInRooms() const override {
    int n = 0;
    // Counts hidden and closed rooms too; only the game version limits it.
    for (const auto& r : S().rooms)
      if (r.version == version_) n += static_cast<int>(r.players.size());
    return n;
  }

  // --- messages ---
  void Rpc(int viewId, const std::string& method, const Args& args) override {
    if (!room_) {
      log_.Warnf(kTag, "remote call {} dropped: not in a room", method);
      return;
    }
    // All arguments are encoded before anything is sent, so one grid that no codec takes stops the
    // call for every copy, the sender included.
    Args wire;
    wire.reserve(args.size());
    for (const Value& a : args) {
      Value w;
      if (!Encode(a, w, method)) return;
      wire.push_back(std::move(w));
    }
    const int sender = actor_;
    if (tap_) tap_->OnRpc(true, sender, sender == room_->masterActor, viewId, method, wire);
    // The others first, so that a call made from inside this one reaches them after it.
    for (MemoryRoomClient* p : room_->players)
      if (p != this)
        p->QueueInRoom([viewId, method, wire, sender](MemoryRoomClient& c) {
          if (c.tap_ && c.room_) c.tap_->OnRpc(false, sender, sender == c.room_->masterActor, viewId, method, wire);
          c.DeliverWireRpc(viewId, method, wire, sender);
        });
    // Decodes the wire form instead of using args directly, so the sender's handler gets what a
    // codec round trip yields, as the others do.
    DeliverWireRpc(viewId, method, wire, sender);
  }

  void RaiseEvent(uint8_t code, const Value& content) override {
    if (!room_) {
      log_.Warnf(kTag, "room event {} dropped: not in a room", code);
      return;
    }
    Value wire;
    if (!Encode(content, wire, "event " + std::to_string(code))) return;
    const int sender = actor_;
    if (tap_) tap_->OnEvent(true, sender, sender == room_->masterActor, code, wire);
    for (MemoryRoomClient* p : room_->players)
      if (p != this)
        p->QueueInRoom([code, wire, sender](MemoryRoomClient& c) {
          if (c.tap_ && c.room_) c.tap_->OnEvent(false, sender, sender == c.room_->masterActor, code, wire);
          // Decoded on the receiving copy with its own codecs; a payload that fails there is
          // dropped for that copy alone.
          Value v;
          if (c.Decode(wire, v, "event " + std::to_string(code), sender)) c.DeliverEvent(code, v, sender);
        });
  }

  void RegisterType(uint8_t code, TypeCodec codec) override {
    if (!codec.encode || !codec.decode) {
      log_.Errorf(kTag, "type {}: a codec needs both encode and decode; not registered", code);
      return;
    }
    // Registering a code again replaces its earlier codec.
    codecs_[code] = std::move(codec);
  }

  void Poll() override {
    // Only what was queued before this Poll (and, with latency, is due): a
    // report that leads to another operation gets that operation's reports on
    // a later frame.
    ++polls_;
    std::deque<Item> batch;
    // Stops at the first item that is not due, which keeps the order of sending when latency is
    // lowered. An item queued at poll 10 with latency 3 is due at 14; one queued next with latency
    // 0 is due at 11 but waits behind it until 14.
    while (!queue_.empty() && queue_.front().due <= polls_) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    // What arrives changes the copy's view of its room before any report of
    // the batch runs, as a network client reads a whole batch first.
    for (auto& item : batch)
      if (item.arrive && item.conn == conn_ && (!item.membership || item.membership == membership_)) item.arrive(*this);
    for (auto& item : batch) {
      // Checked again for each item, because a listener called earlier in this batch may have
      // disconnected or left the room.
      if (item.conn != conn_) continue;
      if (item.membership && item.membership != membership_) continue;  // left that room meanwhile
      item.run(*this);
    }
  }

  // Applies to items queued from now on; those already waiting keep their due poll. A negative
  // number counts as 0.
  void SetLatency(int polls) { latency_ = std::max(0, polls); }

  // --- used by the hub ---
  void DeliverRoomList() {
    listQueued_ = false;
    if (!inLobby_) return;
    std::vector<RoomInfo> list;
    // Read from the hub at delivery, not when the report was queued, so changes made in between
    // are included. Closed rooms are listed with isOpen false; only hidden ones are left out.
    for (const auto& r : S().rooms)
      if (r.version == version_ && r.options.isVisible) list.push_back(InfoOf(r));
    // Stored before the reports go out, so a listener that calls RoomList() sees the list it was
    // handed.
    roomList_ = list;
    Report([&](RoomListener& l) { l.OnRoomListUpdate(list); });
  }
  void QueueRoomList() {
    if (!inLobby_ || listQueued_) return;
    listQueued_ = true;
    Queue([](MemoryRoomClient& c) { c.DeliverRoomList(); });
  }
  bool InLobbyOf(const std::string& version) const { return inLobby_ && version_ == version; }
  MemoryRoomHub* hub() const { return hub_.get(); }
  std::unique_ptr<RoomService> Another(Log& log) const override { return MakeMemoryRoomService(hub_, log); }
  std::shared_ptr<MessageTap> RecordTap() const override { return tap_; }

 private:
  // One waiting report or message. conn and membership are copied from the client when it is
  // queued and compared with the client's current values when it is delivered.
  struct Item {
    uint64_t conn;
    uint64_t membership;  // 0: not tied to a room
    std::function<void(MemoryRoomClient&)> run;
    std::function<void(MemoryRoomClient&)> arrive;  // the view change it brings (latency only)
    uint64_t due = 0;                               // the poll that delivers it
  };

  MemoryRoomHub::State& S() const { return hub_->state(); }

  void Queue(std::function<void(MemoryRoomClient&)> fn) {
    // Poll() raises polls_ before delivering, so something queued during poll 6 is due at 7 at the
    // earliest. With latency 2 it would be due at 9.
    queue_.push_back(Item{conn_, 0, std::move(fn), nullptr, polls_ + 1 + static_cast<uint64_t>(latency_)});
  }
  // A report of the room; `arrive` updates this copy's view of the room when
  // it arrives (at once without latency, so the view is always the hub's).
  void QueueInRoom(std::function<void(MemoryRoomClient&)> fn, std::function<void(MemoryRoomClient&)> arrive = nullptr) {
    if (arrive && latency_ == 0) {
      arrive(*this);
      arrive = nullptr;
    }
    queue_.push_back(Item{conn_, membership_, std::move(fn), std::move(arrive), polls_ + 1 + static_cast<uint64_t>(latency_)});
  }

  // Returns 0 when the copy may enter a room, else the error code. Being unconnected is tested
  // first.
  int NotReady() const {
    if (!connected_) return MemoryRoomError::kNotConnected;
    if (room_) return MemoryRoomError::kAlreadyInRoom;
    return 0;
  }

  PlayerInfo InfoFor(const MemoryRoomClient* viewer) const {
    return PlayerInfo{room_ ? actor_ : 0, viewer == this, room_ && room_->masterActor == actor_};
  }

  // Queues the failure report itself, so a caller that gets true has only to return. A room both
  // closed and full is reported as closed.
  bool JoinRefused(const Room& r) {
    if (!r.options.isOpen) {
      Queue([](MemoryRoomClient& c) { c.Report([](RoomListener& l) { l.OnJoinRoomFailed(JoinFailure::Closed, "the room is closed"); }); });
      return true;
    }
    if (Full(r)) {
      Queue([](MemoryRoomClient& c) { c.Report([](RoomListener& l) { l.OnJoinRoomFailed(JoinFailure::Full, "the room is full"); }); });
      return true;
    }
    return false;
  }

  void EnterLobby() {
    // Set first, because QueueRoomList() does nothing for a copy outside the lobby.
    inLobby_ = true;
    Queue([](MemoryRoomClient& c) { c.Report([](RoomListener& l) { l.OnJoinedLobby(); }); });
    QueueRoomList();
  }

  // Callers have already checked the connection, the open flag and the player limit; nothing is
  // checked again here.
  void EnterRoom(Room& r) {
    inLobby_ = false;
    room_ = &r;
    actor_ = r.nextActor++;
    // Must run before this copy is added to players. It also covers a kept empty room: if actors 1
    // and 2 have left, the next to enter is actor 3 and becomes master.
    if (r.players.empty()) r.masterActor = actor_;  // the creator is the master client
    // Renewed before anything is queued for this room, so that the items below carry it and
    // leftovers from an earlier stay do not match.
    membership_ = S().nextMembership++;
    // Stops the expiry clock of a room that was kept empty.
    r.emptySinceMs = -1;
    const PlayerInfo me{actor_, false, r.masterActor == actor_};
    // Runs before this copy joins the list, so it gets no OnPlayerEntered about itself; the others
    // see it with isLocal false.
    for (MemoryRoomClient* p : r.players)
      p->QueueInRoom([me](MemoryRoomClient& c) {
                       c.Tap("player_entered", me.actorNumber, "");
                       c.Report([&](RoomListener& l) { l.OnPlayerEntered(me); });
                     },
                     [a = actor_](MemoryRoomClient& c) { c.seen_.push_back(a); });
    r.players.push_back(this);
    std::vector<int> everyone;
    for (MemoryRoomClient* p : r.players) everyone.push_back(p->actor_);
    // With latency the player list stays empty until the join report arrives and brings everyone
    // who was in the room at this moment.
    seen_.clear();
    QueueInRoom([](MemoryRoomClient& c) {
                  c.Tap("joined_room", c.actor_, c.room_ && c.room_->masterActor == c.actor_ ? "master" : "guest");
                  c.Report([](RoomListener& l) { l.OnJoinedRoom(); });
                },
                [everyone](MemoryRoomClient& c) { c.seen_ = everyone; });
    S().RoomsChanged(version_);
  }

  void LeaveCurrentRoom() {
    Room* r = room_;
    if (!r) return;
    // Taken before the fields are reset, since the handover and the reports below still need the
    // old actor number and master flag.
    const PlayerInfo me{actor_, false, r->masterActor == actor_};
    std::erase(r->players, this);
    room_ = nullptr;
    actor_ = 0;
    // Room items still in the queue carry a nonzero membership, so from here on Poll() skips them.
    membership_ = 0;
    seen_.clear();
    if (r->players.empty()) {
      S().RemoveRoom(r);
    } else {
      // Settled before OnPlayerLeft is queued, so a listener that asks IsMasterClient() in that
      // report gets the new answer. If actors 1, 2 and 3 are in and 1 leaves, 2 becomes master;
      // when a guest leaves, the master stays.
      if (me.isMaster) {
        // The longest-standing player takes over.
        int lowest = r->players.front()->actor_;
        for (MemoryRoomClient* p : r->players) lowest = std::min(lowest, p->actor_);
        r->masterActor = lowest;
      }
      for (MemoryRoomClient* p : r->players)
        p->QueueInRoom([me](MemoryRoomClient& c) {
                         c.Tap("player_left", me.actorNumber, "");
                         c.Report([&](RoomListener& l) { l.OnPlayerLeft(me); });
                       },
                       [a = me.actorNumber](MemoryRoomClient& c) { std::erase(c.seen_, a); });
    }
    // Uses version_ and not the room, which may have been freed by RemoveRoom().
    S().RoomsChanged(version_);
  }

  // A grid goes out through the registered codec that accepts it.
  bool Encode(const Value& in, Value& out, const std::string& what) {
    // Only grids need a codec; every other kind of value is passed on unchanged.
    if (!std::holds_alternative<IntGrid>(in)) {
      out = in;
      return true;
    }
    // Tried in ascending order of type code, and the first codec that accepts the grid wins. Each
    // gets a fresh buffer, so one that refuses leaves no bytes behind.
    for (auto& [code, codec] : codecs_) {
      std::vector<uint8_t> bytes;
      if (codec.encode(in, bytes)) {
        out = Custom{code, std::move(bytes)};
        return true;
      }
    }
    log_.Errorf(kTag, "{}: no registered codec takes a grid argument; not sent", what);
    return false;
  }

  bool Decode(const Value& in, Value& out, const std::string& what, int sender) {
    const Custom* c = std::get_if<Custom>(&in);
    // Ends up at end() both for a value that is not Custom and for a code with no codec, so the
    // copy below serves both cases.
    auto it = c ? codecs_.find(c->code) : codecs_.end();
    if (it == codecs_.end()) {
      out = in;  // no codec here: handed over as raw bytes
      return true;
    }
    if (!it->second.decode(c->bytes, out)) {
      log_.Errorf(kTag, "{} from actor {}: a type {} argument of {} bytes did not decode; dropped", what, sender,
                  c->code, c->bytes.size());
      return false;
    }
    return true;
  }

  void Tap(const std::string& what, int actor, const std::string& detail) {
    if (tap_) tap_->OnReport(what, actor, detail);
  }

  void DeliverWireRpc(int viewId, const std::string& method, const Args& wire, int sender) {
    Args args(wire.size());
    // Every argument must decode before the handler runs; one failure drops the whole call on this
    // copy, so a handler is not given partial arguments.
    for (size_t i = 0; i < wire.size(); ++i)
      if (!Decode(wire[i], args[i], "remote call " + method, sender)) return;
    DeliverRpc(viewId, method, args, sender);
  }

  // Shared ownership keeps the hub's State alive for as long as any client exists.
  std::shared_ptr<MemoryRoomHub> hub_;
  Log& log_;
  std::shared_ptr<MessageTap> tap_;
  std::string version_;
  bool connected_ = false;
  bool inLobby_ = false;
  bool listQueued_ = false;
  // Points into the hub's room list, which is a std::list so that adding or removing other rooms
  // does not move this one. Null outside a room.
  Room* room_ = nullptr;
  int actor_ = 0;
  uint64_t membership_ = 0;
  uint64_t conn_ = 0;
  std::map<uint8_t, TypeCodec> codecs_;
  std::vector<RoomInfo> roomList_;
  std::deque<Item> queue_;
  std::vector<int> seen_;  // actors of the room as this copy has heard of them
  int latency_ = 0;
  uint64_t polls_ = 0;
};

}  // namespace

// Defined down here because it calls into the client class. It only queues, so no listener runs
// while the client list is being walked.
void MemoryRoomHub::State::RoomsChanged(const std::string& version) {
  for (MemoryRoomClient* c : clients)
    if (c->InLobbyOf(version)) c->QueueRoomList();
}

MemoryRoomHub::MemoryRoomHub() : state_(std::make_unique<State>()) {}
// Defined where State is complete, which the unique_ptr needs in order to delete it.
MemoryRoomHub::~MemoryRoomHub() = default;

void MemoryRoomHub::RefuseConnections(bool refuse) { state_->refuse = refuse; }

void MemoryRoomHub::Drop(RoomService& copy) {
  for (MemoryRoomClient* c : state_->clients)
    if (static_cast<RoomService*>(c) == &copy) {
      c->LoseConnection("the connection was lost");
      return;
    }
}

void MemoryRoomHub::SetLatency(RoomService& copy, int polls) {
  for (MemoryRoomClient* c : state_->clients)
    if (static_cast<RoomService*>(c) == &copy) c->SetLatency(polls);
}

// Affects only rooms that become empty later. Switching it off leaves the rooms already kept,
// which AdvanceMs() still expires.
void MemoryRoomHub::KeepEmptyRooms(bool keep) { state_->keepEmpty = keep; }

void MemoryRoomHub::AdvanceMs(int ms) {
  State& s = *state_;
  s.nowMs += ms;
  std::vector<std::string> versions;
  s.rooms.remove_if([&](const State::Room& r) {
    // A room emptied at 500 with a time to live of 1000 is still there at 1499 and goes at 1500.
    const bool expired = r.players.empty() && r.emptySinceMs >= 0 && s.nowMs - r.emptySinceMs >= r.options.emptyRoomTtlMs;
    // Noted here because the room is gone once remove_if returns, and the lobbies of its version
    // still have to be told.
    if (expired) versions.push_back(r.version);
    return expired;
  });
  for (const std::string& v : versions) s.RoomsChanged(v);
}

std::vector<RoomInfo> MemoryRoomHub::AllRooms() const {
  std::vector<RoomInfo> v;
  for (const auto& r : state_->rooms) v.push_back(InfoOf(r));
  return v;
}

std::shared_ptr<MemoryRoomHub> MakeMemoryRoomHub() { return std::make_shared<MemoryRoomHub>(); }

std::unique_ptr<RoomService> MakeMemoryRoomService(std::shared_ptr<MemoryRoomHub> hub, Log& log,
                                                   std::shared_ptr<MessageTap> tap) {
  // Without a hub the copy gets one of its own, where it meets only copies that share that hub,
  // such as those from Another().
  if (!hub) hub = MakeMemoryRoomHub();
  return std::make_unique<MemoryRoomClient>(std::move(hub), log, std::move(tap));
}

}  // namespace lf
