// The room server's protocol side without sockets: sessions whose transport is
// a list of the bytes written to them, all on one io_context that the harness
// polls. Feeds WebSocket messages to the server's own message handling and
// reads back what each connection was sent, checking every reply as a client
// would: well-formed MessagePack, a known operation, the right shape, and
// relayed calls only from players of the receiver's own room.
//
//   RoomsWorld w(opts);
//   auto& a = w.Connect();
//   w.Deliver(a, bytes);  w.Settle();
//   w.Drop(a);  w.Finish();   // everyone gone: no room, lobby or session left behind
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/RoomServer.h"
#include "server/ServerContext.h"
#include "server/Session.h"

namespace lf::rooms {

class FuzzSession final : public Session {
 public:
  explicit FuzzSession(ServerContext& ctx);

  void Open();
  void Deliver(const uint8_t* data, size_t size);
  void Drop();  // the peer is gone (reset, timeout)
  bool Closed() const { return closing_ || finished_; }
  bool IsFinished() const { return finished_; }
  // A stalled reader takes no bytes: its writes wait until it is released.
  void Stall(bool on);

  std::vector<std::string> written;  // one entry per WebSocket message sent to it
  uint16_t closeCode = 0;
  bool aborted = false;

  // What the client side knows, from the replies read so far.
  int64_t roomId = 0;
  int actor = 0;
  std::set<int> roomActors;
  size_t checked = 0;  // entries of `written` already read

 private:
  bool StartWrite(const void* raw, size_t rawSize, const void* data, size_t size) override;
  void CloseWith(uint16_t code, const char* reason) override;
  void Abort() override;
  // The fuzzed peers live outside time: silence never closes them.
  void Silence(std::chrono::steady_clock::duration, std::chrono::milliseconds, std::chrono::milliseconds) override {}
  bool stalled_ = false;
  bool owed_ = false;  // a write waits for the reader
};

class RoomsWorld {
 public:
  explicit RoomsWorld(ServerOptions opts);
  ~RoomsWorld();

  FuzzSession& Connect();
  size_t Count() const { return sessions_.size(); }
  FuzzSession& At(size_t i) { return *sessions_[i % sessions_.size()]; }
  void Deliver(FuzzSession& s, const std::string& bytes);
  // Runs posted work until none is left, then checks the new replies.
  void Settle();
  // Advances the directory's clock (room lists, empty-room expiry).
  void Tick(std::chrono::milliseconds later);
  // Drops every connection and checks that nothing of them is left behind.
  void Finish();

  ServerContext& ctx() { return *ctx_; }
  uint64_t repliesChecked = 0;

 private:
  void CheckReplies(FuzzSession& s);
  std::unique_ptr<ServerContext> ctx_;
  std::vector<std::shared_ptr<FuzzSession>> sessions_;
  std::chrono::steady_clock::time_point now_;
};

}  // namespace lf::rooms
