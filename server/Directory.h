// Directory: the lobby and the rooms of every game version. Clients of
// different version strings never see each other. All operations are called
// on the calling session's own thread; one mutex keeps the directory
// consistent (two join-or-create calls for one name make exactly one room),
// and a room's own mutex orders everything sent into it, so a relay needs only
// the room's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/Protocol.h"
#include "server/Referee.h"

namespace lf::rooms {

class Session;
struct ServerContext;

struct Room {
  uint64_t id = 0;
  std::string name;
  std::string logName;  // the name for log lines: hidden rooms only by hash
  std::string version;
  WireRoomOptions opts;
  int nextActor = 1;
  int master = 0;
  std::chrono::steady_clock::time_point emptySince{};
  std::mutex mu;  // guards members; taken after the directory lock
  std::vector<std::shared_ptr<Session>> members;  // join order
  Referee referee;  // under mu; follows the match of a two-player room of the game's version
  int Capacity() const { return opts.maxPlayers > 0 ? opts.maxPlayers : limit::kMaxPlayers; }
};

class Directory {
 public:
  explicit Directory(ServerContext& ctx);
  ~Directory();

  void Hello(Session& s, std::string_view version);
  void JoinRandom(Session& s);
  void JoinOrCreate(Session& s, std::string_view name, const WireRoomOptions& o);
  void Join(Session& s, std::string_view name);
  void Leave(Session& s);
  void SetOpen(Session& s, bool open);
  void SetVisible(Session& s, bool visible);
  // To the other members of s's room, in the room's order.
  void Relay(Session& s, const Frame& f);
  // A remote call: judged by the room's referee (when `judge` and it follows
  // the room's match) and relayed only when legal. Returns the verdict and the
  // sender's count of illegal calls so far.
  Rules::Reject RelayCall(Session& s, const Frame& f, const Reader& call, bool judge, int& strikes);
  // Takes s out of its room for good (the others hear that it left).
  void Expel(Session& s);
  // The connection is over: out of its room (the others hear of it unless
  // the server is stopping) and out of the lobby.
  void Gone(Session& s);
  // Pushes changed room lists to lobbies; removes empty rooms past their time to live.
  void Tick(std::chrono::steady_clock::time_point now);
  void SetStopping() { std::lock_guard lk(mu_); stopping_ = true; }
  // Drops every room (shutdown: breaks the session <-> room references).
  void Clear();

 private:
  struct Space {
    std::unordered_map<std::string, std::shared_ptr<Room>> byName;
    std::map<uint64_t, Room*> visible;   // creation order
    std::map<uint64_t, Room*> joinable;  // open, visible, not full
    std::unordered_set<Session*> lobby;
    int playersInRooms = 0;
    bool listDirty = false;
  };

  Space& SpaceOf(Session& s);
  void EnterLobby(Session& s, Space& sp);
  void LeaveLobby(Session& s, Space& sp);
  void EnterRoom(Session& s, Space& sp, const std::shared_ptr<Room>& room, bool created);
  void LeaveRoom(Session& s, Space& sp, bool tellOthers);
  void Reindex(Space& sp, Room& room);
  void RemoveRoom(Space& sp, const std::shared_ptr<Room>& room);
  Frame ListFrame(const Space& sp) const;
  std::string LogNameOf(std::string_view name, bool visible) const;

  ServerContext& ctx_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Space> spaces_;
  uint64_t nextRoomId_ = 1;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point lastSweep_{};
  Frame lobbyJoined_;
};

}  // namespace lf::rooms
