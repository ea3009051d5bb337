// Cluster: the room directory shared by several room servers (nodes). A room
// lives on the node that created it; the shared directory knows every room's
// node, flags and seats, and reserves a seat before a client is sent to the
// room's node. Without one (the embedded server, a single node) the Directory
// works alone, as it always has.
//
// Every call returns at once: the work runs on the cluster's own thread, and
// a callback, also called there, brings the answer. Nothing here runs on an
// io thread or in a relay.
//
//   auto cluster = MakeRedisCluster(opts, error);   // server/cluster/
//   serverOptions.cluster = cluster;                // RoomServer starts and stops it
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace spdlog { class logger; }

namespace lf::rooms {

// One of this node's rooms as the directory lists it.
struct ClusterRoom {
  std::string version;
  std::string key;   // the keyed hash of its name: hidden names never travel in clear
  uint64_t id = 0;   // this node's room number
  std::string name;  // visible rooms only
  bool open = true, visible = true;
  int members = 0, capacity = 0;
  bool joinable = false;  // open, visible, someone waiting, a seat free
};

struct MatchRequest {
  enum class Kind { JoinOrCreate, Join, Random };
  Kind kind = Kind::Random;
  std::string version;
  std::string name;        // as the client sent it (hashed on the cluster's thread)
  uint64_t localId = 0;    // the number a room created here gets
  bool open = true, visible = true;
  int capacity = 0;
  bool mayCreate = false;  // no room cap stands in the way
  bool mayGuess = false;   // the address and connection may look at a hidden name
  // The address's failed-join budget, shared by every node (its key is hashed).
  std::string address;
  double guessPerSecond = 0, guessBurst = 0;  // burst 0: no shared budget
  int roomsPerAddress = 0;  // standing rooms the address may have created on every node together; 0: no cap
  std::string reservation; // the client's secret when the seat is on another node
};

struct MatchResult {
  enum class Outcome {
    Created,         // a new room here (localId)
    Here,            // a seat reserved in one of this node's rooms
    Elsewhere,       // a seat reserved on the node at url
    Full, Closed,    // a visible room that cannot be entered
    Missing,         // no room to enter (missing, or hidden and full or closed)
    Throttled,       // a hidden name, and no guess left to look at it
    ThrottledCreate, // creating a hidden room, and no guess left
    Capped,          // creating was needed and a room cap stands
    NoMatch,         // a random join found nothing
    Down,            // the shared directory cannot be reached
  };
  Outcome outcome = Outcome::Down;
  uint64_t roomId = 0;
  std::string key;          // the room's key
  std::string reservation;  // the held seat's id, given back once seated (Here, Created)
  std::string url;          // Elsewhere: the node's public address
  int reservationMs = 0;
};

struct ClaimResult {
  enum class Outcome { Ok, Refused, Down };
  Outcome outcome = Outcome::Down;
  std::string version, key, reservation;
  uint64_t roomId = 0;
  const char* why = "";
};

struct ListedRoom {
  std::string name;
  bool open = true;
  int members = 0, capacity = 0;
};

class Cluster {
 public:
  virtual ~Cluster() = default;
  // `rooms` tells this node's rooms (called on the cluster's thread, after
  // the shared directory came back and may have lost them). `port`: the
  // server's bound port, which a public address of port 0 stands for.
  virtual void Start(std::shared_ptr<spdlog::logger> log, std::function<std::vector<ClusterRoom>()> rooms,
                     uint16_t port) = 0;
  // Where clients reach this node (once started).
  virtual std::string PublicUrl() const = 0;
  // Takes this node's entries out of the directory and joins the thread.
  virtual void Stop() = 0;
  virtual void Match(MatchRequest req, std::function<void(MatchResult)> done) = 0;
  // A reservation presented on this node.
  virtual void Claim(std::string reservation, std::function<void(ClaimResult)> done) = 0;
  // One of this node's rooms changed; `seated`: a reservation of it now a member.
  virtual void Update(ClusterRoom room, std::string seated = {}) = 0;
  virtual void Remove(std::string version, std::string key) = 0;
  // A reserved seat that will not be taken.
  virtual void Release(std::string version, std::string key, std::string reservation) = 0;
  // A seat of this node's held for a dropped connection of `address` for `ms`:
  // counted with the address's held seats on every node; `done` (on the
  // cluster's thread) says true when that makes more than `cap` (0: no cap),
  // and the seat is then not counted; false when it fits or the directory is
  // away. The same seat held again counts once. Unhold: it was taken back or
  // let go.
  virtual void Hold(std::string address, uint64_t seat, int ms, int cap, std::function<void(bool over)> done) = 0;
  virtual void Unhold(std::string address, uint64_t seat) = 0;
  // The visible rooms of a version on every node (at most `max`), and the players in them.
  virtual void List(std::string version, size_t max,
                    std::function<void(bool ok, int players, std::vector<ListedRoom> rooms)> done) = 0;
};

}  // namespace lf::rooms
