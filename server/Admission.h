// Admission: who may hold a socket of the room service, and for how long.
//
// Every accepted socket gets a Ticket before anything is read from it; the
// ticket lives as long as the socket (through TLS detection, the HTTP request
// and the WebSocket session) and is counted against two caps: one for the
// whole server (kept below the descriptor limit) and one per client address
// (an IPv6 address counts by its /64). At the server cap the oldest socket
// that is not in a room gives way to the newcomer, so idle sockets cannot
// lock honest players out; only when every socket is in a room is a newcomer
// refused (and the acceptor backs off).
//
// What is counted is descriptors, not sockets: a file the web copy is being
// sent from is one more, against the server's cap and the address's share
// alike (TakeFile), so a crowd of slow readers meets the cap, and eviction,
// before the process runs out of descriptors.
//
// The per-address record also keeps what must outlive a connection: the
// budget of looks at hidden or missing room names (password guessing by
// reconnecting), the budget of resumes, the rooms the address has created
// that still stand, and the seats it holds while their connections are gone.
// A held seat counts against the address's share of sockets as a socket
// would, so dropping connections cannot turn one address's share into more.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

namespace lf::rooms {

struct ServerOptions;
class Admission;

// One accepted socket. Shared by whatever phase holds the socket; the last
// holder's end gives the place back.
class Ticket : public std::enable_shared_from_this<Ticket> {
 public:
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  const std::string& Address() const { return addr_; }
  // Accepted from a trusted proxy (our front door): the player's own address
  // comes with its request (Admission::Readdress).
  bool ThroughProxy() const { return throughProxy_; }
  // How the current holder drops its socket when the ticket is evicted; set
  // and called on the socket's own thread only.
  void OnEvict(std::function<void()> f) { evict_ = std::move(f); }
  // In a room: not evictable. Any thread (takes the admission lock).
  void SetInRoom(bool inRoom);
  // An open file sent on this socket: one more descriptor of its address's
  // and the server's. False (nothing counted) when there is no room for it,
  // even after evicting another socket; the file must then not be opened.
  // DropFile gives it back. The socket's own thread.
  bool TakeFile();
  void DropFile();

 private:
  friend class Admission;
  Ticket(Admission& a, std::string addr, uint64_t seq, boost::asio::any_io_executor ex, bool throughProxy)
      : admission_(a), addr_(std::move(addr)), throughProxy_(throughProxy), idleKey_(seq), ex_(std::move(ex)) {}
  Admission& admission_;
  // Changed only by Readdress, under the admission lock, before anything
  // else of the connection has read it.
  std::string addr_;
  const bool throughProxy_;
  uint64_t idleKey_;  // its place among the evictable ones; under the admission lock
  boost::asio::any_io_executor ex_;
  std::function<void()> evict_;
  bool inRoom_ = false;   // under the admission lock
  bool evicted_ = false;  // under the admission lock
  int files_ = 0;         // under the admission lock
};

class Admission {
 public:
  enum class Verdict { Admitted, AddressFull, ServerFull };

  explicit Admission(const ServerOptions& o) : opts_(o) {}
  // The cap on sockets the server holds at once (set at start from the options
  // and the descriptor limit).
  void SetCap(int cap) { cap_ = cap; }
  int Cap() const { return cap_; }

  // A new socket from this address; `ex` is the thread it will live on.
  // Admitted: `out` holds its ticket. At the server cap the oldest socket not
  // in a room is evicted (asynchronously) to make room.
  // `throughProxy`: from our own front door, which carries every player; its
  // sockets are not held to the per-address cap until Readdress names the player.
  Verdict Admit(const boost::asio::ip::address& from, boost::asio::any_io_executor ex, std::shared_ptr<Ticket>& out,
                bool throughProxy = false);
  // A socket from the front door carries the player at `client`: from here on
  // it counts under that address (AddressFull: it already holds its share,
  // and the ticket keeps the door's).
  Verdict Readdress(Ticket& t, const boost::asio::ip::address& client);

  // The address key: the address itself, an IPv6 address by its /64.
  static std::string KeyOf(const boost::asio::ip::address& a);

  // One look at a hidden or missing room name from this address: false when
  // its budget is spent (the attempt must be refused without looking).
  bool TakeGuess(const std::string& addr, std::chrono::steady_clock::time_point now);
  bool HasGuess(const std::string& addr, std::chrono::steady_clock::time_point now);
  // One seat taken back from this address: false when its resumes are spent.
  bool TakeResume(const std::string& addr, std::chrono::steady_clock::time_point now);
  // Seats held for this address's dropped connections.
  int HeldOf(const std::string& addr);
  void AddHeld(const std::string& addr, int delta);
  // Rooms created from an address that still stand.
  int RoomsOf(const std::string& addr);
  void AddRoom(const std::string& addr, int delta);

  int64_t Sockets() const;
  int64_t Files() const;  // open files counted by TakeFile
  uint64_t Evicted() const;
  // Forgets addresses with no socket, no room and a full guess budget.
  void Prune(std::chrono::steady_clock::time_point now);

 private:
  friend class Ticket;
  // A token bucket that starts full.
  struct Bucket {
    double tokens = -1;  // -1: full (not yet spent)
    std::chrono::steady_clock::time_point refilled{};
    void Refill(double perSecond, double burst, std::chrono::steady_clock::time_point now);
    bool Full(double burst) const { return tokens < 0 || tokens >= burst; }
  };
  struct PerAddress {
    int sockets = 0;
    int held = 0;
    int rooms = 0;
    Bucket guesses, resumes;
  };
  void Release(Ticket& t);
  // Sockets (with their files) and held seats: what counts against the per-address share.
  static int Holds(const PerAddress& p) { return p.sockets + p.held; }
  // At the cap: marks the oldest ticket not in a room (never `spare`) evicted
  // and returns it; null when every one is in a room. Stale entries it passes
  // go to `skipped`, to be let go of once the lock is given back.
  std::shared_ptr<Ticket> TakeVictimLocked(const Ticket* spare, std::vector<std::shared_ptr<Ticket>>& skipped);
  static void Evict(std::shared_ptr<Ticket> victim);

  const ServerOptions& opts_;
  int cap_ = 0;
  mutable std::mutex mu_;
  std::unordered_map<std::string, PerAddress> byAddr_;
  std::map<uint64_t, std::weak_ptr<Ticket>> idle_;  // not in a room, oldest first
  int64_t sockets_ = 0;
  int64_t files_ = 0;
  int evicting_ = 0;  // descriptors of the evicted, not yet gone
  uint64_t evicted_ = 0;
  uint64_t nextSeq_ = 1;
};

}  // namespace lf::rooms
