// The real-time room service as the game sees it: connect with a game version,
// a lobby, rooms joined at random or by name, remote calls by method name to
// every copy in the room and room events to the other copies.
//
// Rules every implementation keeps (the in-memory one and the WebSocket client):
//  - A remote call runs at once on the sender, inside Rpc(), and in order on
//    the other copies when it arrives. Room events go to the other copies only.
//  - Calls and events from one copy arrive in the order sent.
//  - Reports and incoming messages are delivered only from Poll(), which the
//    App calls on its frame loop; never from inside an operation.
//  - A room's creator is its master client.
//  - Custom types travel as (type code, bytes) through a registered codec, also
//    in memory: the board grid is type 67, 256 bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lf {

class Log;
class MessageTap;

using IntGrid = std::vector<std::vector<int>>;

// One argument of a remote call or the content of a room event.
struct Custom {
  uint8_t code = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Custom&) const = default;
};
using Value = std::variant<std::monostate, bool, int32_t, std::string, IntGrid, Custom>;
using Args = std::vector<Value>;

struct RoomOptions {
  int maxPlayers = 2;
  bool isVisible = true;
  bool isOpen = true;
  int emptyRoomTtlMs = 0;
  std::map<std::string, std::string> customProperties;
};

struct RoomInfo {
  std::string name;
  bool isOpen = true;
  bool isVisible = true;
  int playerCount = 0;
  int maxPlayers = 0;
};

struct PlayerInfo {
  int actorNumber = 0;
  bool isLocal = false;
  bool isMaster = false;
};

// Unavailable: matchmaking cannot be done for now (a room service of several
// servers whose shared directory is away); a join failure's code is then
// kMatchmakingUnavailable.
enum class JoinFailure { Full, Closed, Missing, Other, Unavailable };
inline constexpr int kMatchmakingUnavailable = 32019;

// Reports, delivered from Poll() on the frame loop.
class RoomListener {
 public:
  virtual ~RoomListener() = default;
  virtual void OnConnectFailed(const std::string& /*reason*/) {}
  virtual void OnJoinedLobby() {}
  virtual void OnJoinedRoom() {}
  virtual void OnPlayerEntered(const PlayerInfo&) {}
  virtual void OnPlayerLeft(const PlayerInfo&) {}
  virtual void OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {}
  virtual void OnCreateRoomFailed(int /*code*/, const std::string& /*message*/) {}
  virtual void OnJoinRoomFailed(JoinFailure, const std::string& /*message*/) {}
  virtual void OnRoomListUpdate(const std::vector<RoomInfo>&) {}
  virtual void OnDisconnected(const std::string& /*reason*/) {}
};

using RpcHandler = std::function<void(const std::string& method, const Args& args, int senderActor)>;
using EventHandler = std::function<void(uint8_t code, const Value& content, int senderActor)>;

// Codec of a custom type: encode returns false when the value is not of the
// type; decode returns false on a malformed payload.
struct TypeCodec {
  std::function<bool(const Value&, std::vector<uint8_t>&)> encode;
  std::function<bool(const std::vector<uint8_t>&, Value&)> decode;
};

class RoomService {
 public:
  virtual ~RoomService() = default;

  virtual bool Connect(const std::string& gameVersion) = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual bool InLobby() const = 0;
  virtual bool InRoom() const = 0;

  virtual void JoinRandomRoom() = 0;
  virtual void JoinOrCreateRoom(const std::string& name, const RoomOptions& options) = 0;
  virtual void JoinRoom(const std::string& name) = 0;
  virtual void LeaveRoom() = 0;

  virtual std::optional<RoomInfo> CurrentRoom() const = 0;
  virtual void SetRoomOpen(bool open) = 0;
  virtual void SetRoomVisible(bool visible) = 0;
  virtual std::vector<RoomInfo> RoomList() const = 0;       // as last reported to the lobby
  virtual std::vector<PlayerInfo> PlayerList() const = 0;   // of the current room
  virtual PlayerInfo LocalPlayer() const = 0;
  virtual bool IsMasterClient() const = 0;
  virtual int CountOfPlayersInRooms() const = 0;

  // Remote call to every copy in the room (runs here at once, inside the call).
  virtual void Rpc(int viewId, const std::string& method, const Args& args) = 0;
  // Room event to the other copies.
  virtual void RaiseEvent(uint8_t code, const Value& content) = 0;

  virtual void RegisterType(uint8_t code, TypeCodec codec) = 0;

  // A dropped connection whose seat the service holds while it comes back:
  // this copy reconnecting, or another member of the room away, and the
  // whole seconds left of the window. Nothing of it reaches the listeners.
  struct Reconnect {
    bool self = false;
    bool opponent = false;
    int secondsLeft = 0;
  };
  virtual Reconnect Reconnecting() const { return {}; }

  // A second, independent connection to the same room service (for a room
  // beside the one this copy plays in): not connected yet and recording
  // nothing. Null where the service has no such thing.
  virtual std::unique_ptr<RoomService> Another(Log& /*log*/) const { return nullptr; }
  // What records this connection's matches (the kept records, --record), if anything.
  virtual std::shared_ptr<MessageTap> RecordTap() const { return nullptr; }

  // Subscriptions; the returned id removes them.
  int AddListener(RoomListener* l) { listeners_.push_back({++nextSub_, l}); return nextSub_; }
  void RemoveListener(RoomListener* l) { std::erase_if(listeners_, [&](auto& p) { return p.second == l; }); }
  int AddRpcTarget(int viewId, RpcHandler h) { rpcTargets_[viewId] = {++nextSub_, std::move(h)}; return nextSub_; }
  void RemoveRpcTarget(int viewId) { rpcTargets_.erase(viewId); }
  int AddEventHandler(EventHandler h) { events_.push_back({++nextSub_, std::move(h)}); return nextSub_; }
  void RemoveEventHandler(int id) { std::erase_if(events_, [&](auto& p) { return p.first == id; }); }

  // Delivers queued reports and messages (frame loop).
  virtual void Poll() = 0;

 protected:
  // Helpers for implementations: fan a report out to a copy of the listener list
  // so that a listener may unsubscribe while being called.
  template <class F> void Report(F&& f) {
    auto copy = listeners_;
    for (auto& [id, l] : copy)
      if (std::any_of(listeners_.begin(), listeners_.end(), [&, id = id](auto& p) { return p.first == id; })) f(*l);
  }
  void DeliverRpc(int viewId, const std::string& method, const Args& args, int sender) {
    auto it = rpcTargets_.find(viewId);
    if (it == rpcTargets_.end()) return;
    auto h = it->second.second;  // copy: the handler may unsubscribe
    h(method, args, sender);
  }
  void DeliverEvent(uint8_t code, const Value& content, int sender) {
    auto copy = events_;
    for (auto& [id, h] : copy) h(code, content, sender);
  }

 private:
  std::vector<std::pair<int, RoomListener*>> listeners_;
  std::map<int, std::pair<int, RpcHandler>> rpcTargets_;
  std::vector<std::pair<int, EventHandler>> events_;
  int nextSub_ = 0;
};

// Sees every remote call and room event as it goes on or comes off the wire
// (custom types still as their bytes), and the room reports. The match record
// is one (platform/net/MatchRecorder.h). Called on the frame loop.
class MessageTap {
 public:
  virtual ~MessageTap() = default;
  virtual void OnRpc(bool sent, int senderActor, bool senderIsMaster, int viewId, const std::string& method,
                     const Args& wireArgs) = 0;
  virtual void OnEvent(bool sent, int senderActor, bool senderIsMaster, uint8_t code, const Value& wireContent) = 0;
  // "connected", "joined_room", "player_entered", "player_left", "left_room", "disconnected", "connect_failed",
  // "reconnecting" (the connection dropped; the seat is being taken back), "resumed".
  virtual void OnReport(const std::string& what, int actor, const std::string& detail) = 0;
};

// Several copies in one process; used by tests, the bench harness and the
// computer opponent. A tap sees this copy's calls, events and reports as the
// network client's tap does.
class MemoryRoomHub;
std::shared_ptr<MemoryRoomHub> MakeMemoryRoomHub();
std::unique_ptr<RoomService> MakeMemoryRoomService(std::shared_ptr<MemoryRoomHub> hub, class Log& log,
                                                   std::shared_ptr<MessageTap> tap = nullptr);

// The reason OnDisconnected carries when this copy asked for the disconnect,
// from every implementation alike.
inline constexpr const char* kDisconnectedByClient = "disconnected by the client";

}  // namespace lf
