// Directory: the lobby and the rooms of every game version. Clients of
// different version strings never see each other. All operations are called
// on the calling session's own thread; one mutex keeps the directory
// consistent (two join-or-create calls for one name make exactly one room),
// and a room's lock orders everything sent into it and guards its members'
// outgoing queues, so a relay takes that one lock and no other.
//
// Nothing is logged while the directory lock is held: an operation gathers
// its log lines and writes them after unlocking.
//
// With a Cluster (--redis) the joins ask the shared directory first, on its
// own thread, and finish on the session's thread when it answers: a room
// here is entered as before, a room on another node gets the client a move
// there with a reserved seat. Relays never involve it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/common.h>

#include "server/Cluster.h"
#include "server/Protocol.h"
#include "server/Referee.h"
#include "server/RefereeClock.h"

namespace lf::rooms {

class Session;
struct ServerContext;

using Clock = std::chrono::steady_clock;

// The next of the rooms' locks, in turn. Nothing holds two rooms' locks at
// once, so two rooms that share one only ever wait for each other.
std::recursive_mutex& RoomLock();

struct Room {
  uint64_t id = 0;
  std::string name;
  std::string logName;  // the name for log lines: hidden rooms only by hash
  std::string version;
  std::string clusterKey;  // its key in the shared directory; empty without one
  WireRoomOptions opts;
  int nextActor = 1;
  int master = 0;
  int listedPlayers = 0;  // members counted in the lobby's total (visible rooms only)
  // Its creator, whose room caps it counts against while it stands.
  uint64_t creator = 0;
  std::string creatorAddress;
  // While empty and kept: its place in the expiry order.
  bool expiring = false;
  std::multimap<Clock::time_point, std::shared_ptr<Room>>::iterator expiry;
  // Guards members, the referee and (while they are members) the members'
  // outgoing queues; taken after the directory lock. One of a fixed set
  // shared round the rooms (RoomLock), never freed.
  std::recursive_mutex& mu = RoomLock();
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
  // One message [op, sender..., body] to the other members of s's room, in
  // the room's order (`fields` after the op, `pre` packed before the body).
  void Relay(Session& s, int opcode, uint32_t fields, std::string_view pre, const uint8_t* body, size_t bodySize);
  // A remote call, sent on as Relay does: judged first by the room's referee
  // (when `judge` and it follows the room's match) and relayed only when legal.
  // Returns the verdict and the sender's count of illegal calls so far.
  Rules::Reject RelayCall(Session& s, int opcode, uint32_t fields, std::string_view pre, const uint8_t* body,
                          size_t bodySize, bool judge, int& strikes);
  // Takes s out of its room for good (the others hear that it left).
  void Expel(Session& s);
  // The same for a member whose turn's time ran out, held seat or not (s's
  // own thread); false when it is not late after all. See RefereeClock.
  bool ExpelStalled(Session& s);
  // The connection is over: out of its room (the others hear of it unless
  // the server is stopping) and out of the lobby. A resuming member's seat is
  // held instead, for the grace window: true then (the others hear that it
  // is away), and ReleaseHeld ends the hold.
  bool Gone(Session& s);
  enum class ResumeResult { Resumed, NotHeld, OtherRoom, OutOfRange, TooMany };
  // s (after hello, in the lobby) takes back the seat its token names: the
  // room's numbering goes on, what it missed after lastSeq is sent again.
  // TooMany: the address has taken back as many seats as it may for now.
  ResumeResult Resume(Session& s, int64_t roomId, std::string_view token, uint64_t lastSeq);
  // A held seat not resumed (its window passed, or too much went
  // unacknowledged): out of its room, and the others hear "player left".
  // `counted`: the shared directory still counts it against its address.
  void ReleaseHeld(Session& held, const char* why, bool counted = true);
  // Pushes changed room lists to lobbies (at most every lobbyListEveryMs);
  // removes a bounded batch of empty rooms past their time to live.
  void Tick(Clock::time_point now);
  void SetStopping() { std::lock_guard lk(mu_); stopping_ = true; }
  // A seat reservation presented here (op 12): false when it was refused at
  // once (the refusal sent, the connection closing).
  bool Claim(Session& s, std::string_view reservation);
  // This node's rooms as the shared directory lists them.
  std::vector<ClusterRoom> ClusterRooms();
  // Drops every room (shutdown: breaks the session <-> room references).
  void Clear();

 private:
  struct Space {
    std::unordered_map<std::string, std::shared_ptr<Room>> byName;
    std::map<uint64_t, Room*> visible;   // creation order
    std::map<uint64_t, Room*> joinable;  // open, visible, someone waiting, a seat free
    // Held, not pointed at: a lobby never outlives one of its sessions.
    std::unordered_map<Session*, std::shared_ptr<Session>> lobby;
    int listedPlayers = 0;  // players in visible rooms
    bool listDirty = false;
    Clock::time_point listSent{};
    // With a cluster: the list of every node, as last fetched.
    Frame clusterList;
    int clusterPlayers = 0;
    bool listAsked = false;
    Clock::time_point listAskedAt{};
  };
  struct Match;  // a join waiting for the shared directory
  // Log lines gathered under the lock, written after it.
  struct Logs {
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;
    template <class... A>
    void Add(spdlog::level::level_enum lv, fmt::format_string<A...> f, A&&... a) {
      lines.emplace_back(lv, fmt::format(f, std::forward<A>(a)...));
    }
  };
  void Write(Logs& logs);

  Space& SpaceOf(Session& s);
  void EnterLobby(Session& s, Space& sp);
  void LeaveLobby(Session& s, Space& sp);
  // `seated`: the reservation in the shared directory this entry fills.
  void EnterRoom(Session& s, Space& sp, const std::shared_ptr<Room>& room, bool created, Logs& logs,
                 std::string_view seated = {});
  void LeaveRoom(Session& s, Space& sp, bool tellOthers, Logs& logs);
  void Reindex(Space& sp, Room& room, std::string_view seated = {});
  std::shared_ptr<Room> NewRoom(Session& s, Space& sp, uint64_t id, std::string_view name, const WireRoomOptions& o,
                                Logs& logs);
  ClusterRoom Record(const Room& room) const;
  // With a cluster: the join asks the shared directory, and finishes in MatchDone.
  void ClusterMatch(Session& s, MatchRequest::Kind kind, std::string_view name, const WireRoomOptions& o);
  void MatchDone(Session& s, Match& m, MatchResult& res);
  // The seat handed over to the node's own address, once its held seat has
  // been counted on the cluster, unless s left its room meanwhile.
  void HandOverIfSeated(Session& s, uint64_t seat);
  void ClaimDone(Session& s, ClaimResult& res);
  // A match whose session has gone: what it reserved or created goes back.
  void Abandon(const Match& m, const MatchResult& res);
  std::vector<std::string> ListsDue(Clock::time_point now);
  void FetchList(const std::string& version);
  void RemoveRoom(Space& sp, const std::shared_ptr<Room>& room, Logs& logs);
  void Unexpire(Room& room);
  Frame ListFrame(const Space& sp) const;
  std::string LogNameOf(std::string_view name, bool visible) const;
  // Joins by name: may this one look at all (the connection's back-off and
  // its address's budget)? When not, the refusal has been sent.
  bool MayTryName(Session& s, int replyOp, Clock::time_point now);
  // A join by name that found nothing to enter: counted, logged by hash, and
  // answered with the one reply that does not tell missing from full or closed.
  void FailedJoin(Session& s, std::string_view name, Clock::time_point now, Logs& logs);
  // Creating a room: false (refusal sent) when a cap is reached.
  bool MayCreate(Session& s, Logs& logs);
  const char* CreateRefusal(Session& s) const;
  void SetFlag(Session& s, bool isOpen, bool value);
  // A new seat's number and secret: its resume token.
  void GiveSeat(Session& s);
  // From the tick: each late mover is told on its own thread (RefereeClock.cpp).
  void SweepStalls();

  ServerContext& ctx_;
  Cluster* const cluster_;  // null: this server alone
  mutable std::mutex mu_;
  std::unordered_map<std::string, Space> spaces_;
  std::multimap<Clock::time_point, std::shared_ptr<Room>> expiry_;  // kept empty rooms by their end
  std::unordered_map<uint64_t, int> roomsByCreator_;                // standing rooms by creating session
  int64_t rooms_ = 0;
  int64_t removedSinceTrim_ = 0;
  Clock::time_point lastTrim_{};
  uint64_t nextRoomId_ = 1;
  uint64_t nextSeat_ = 1;
  std::unordered_map<uint64_t, std::shared_ptr<Session>> held_;  // held seats by number
  std::unordered_map<uint64_t, Room*> byId_;                      // with a cluster: every room by its number
  bool stopping_ = false;
  Frame lobbyJoined_;
  RefereeClock clock_;  // the rooms' match clocks
};

}  // namespace lf::rooms
