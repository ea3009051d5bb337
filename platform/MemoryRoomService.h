// The in-memory room service: several copies of the game in one process meet
// through a shared hub (tests, the bench harness, a copy with no server).
//
//   auto hub = MakeMemoryRoomHub();
//   auto a = MakeMemoryRoomService(hub, logA), b = MakeMemoryRoomService(hub, logB);
//   a->Connect("v1.0.0");   // OnJoinedLobby on a's next Poll()
//
// The hub applies every operation at once, so two copies never race inside it;
// only the reports and messages wait for each copy's Poll(). A remote call runs
// on its sender inside Rpc(), decoded from the same bytes the others receive.
// An empty room is removed at once, unless the hub keeps empty rooms for their
// time to live on its own clock (KeepEmptyRooms, AdvanceMs), as a server does.
// A copy can be given latency: what the hub tells it, and its view of who is
// in its room, reach it some polls late, as over a slow network.
#pragma once

#include <memory>
#include <vector>

#include "platform/RoomService.h"

namespace lf {

// Failure codes of the in-memory service's reports.
struct MemoryRoomError {
  static constexpr int kNoMatchFound = 32760;   // JoinRandomRoom: no open, visible room with space
  static constexpr int kNotConnected = 32001;   // an operation that needs a connection
  static constexpr int kAlreadyInRoom = 32002;  // join or create while in a room
  static constexpr int kBadRequest = 32003;     // empty room name, negative player limit
};

class MemoryRoomHub {
 public:
  MemoryRoomHub();
  ~MemoryRoomHub();
  MemoryRoomHub(const MemoryRoomHub&) = delete;
  MemoryRoomHub& operator=(const MemoryRoomHub&) = delete;

  // While set, every Connect() fails: OnConnectFailed on the next Poll().
  void RefuseConnections(bool refuse);
  // The copy loses its connection as a network failure would: the others in
  // its room get OnPlayerLeft, the copy itself OnDisconnected. Copies of
  // another hub are ignored.
  void Drop(RoomService& copy);
  // Every room of every game version, hidden ones included (tests).
  std::vector<RoomInfo> AllRooms() const;
  // Reports, messages and the room's player list reach this copy `polls` polls
  // after the hub applied them (0: at its next poll). Copies of another hub are ignored.
  void SetLatency(RoomService& copy, int polls);
  // While set, a room left empty stays (closed or open as it was) until its
  // time to live has passed on the hub's clock, which AdvanceMs moves on.
  void KeepEmptyRooms(bool keep);
  void AdvanceMs(int ms);

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace lf
