// ClusterNodes: room servers sharing one private Redis, for the cluster
// tests, and a client that follows a move to the room's node as the game's
// client does.
//
//   ClusterNodes nodes(2);                       // two nodes, one Redis
//   auto a = nodes.Client(0);                    // protocol 3, in node 0's lobby
//   a->JoinOrCreate("r", TwoPlayerRoom());
//   auto m = a->Expect(op::kMoveTo);             // the room is on the other node
//   auto b = nodes.Follow(*m);                   // reconnected there, seat claimed
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/RoomServer.h"
#include "server/cluster/RedisCluster.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RedisServer.h"
#include "tests/support/RoomsTestClient.h"

namespace lf::test {

class ClusterNodes {
 public:
  // `tune` adjusts each node's cluster options (short reservations, ...),
  // `tuneServer` its server options.
  explicit ClusterNodes(int count, void (*tune)(lf::rooms::RedisClusterOptions&) = nullptr,
                        void (*tuneServer)(lf::rooms::ServerOptions&) = nullptr);
  ~ClusterNodes();

  RedisServer& Redis() { return redis_; }
  lf::rooms::RoomServer& Node(int i) { return *nodes_[static_cast<size_t>(i)]; }
  uint16_t Port(int i) { return Node(i).Port(); }
  std::string Log(int i) const { return logs_[static_cast<size_t>(i)]->Text(); }
  void StopNode(int i) { Node(i).Stop(); }

  // A client in node i's lobby (hello read, lobby-joined and the first list read).
  std::unique_ptr<RoomsTestClient> Client(int i, int protocol = lf::rooms::kMoveProtocolVersion,
                                          const std::string& from = "");
  // A client on the node a move names, its reservation presented; the caller reads the answer.
  std::unique_ptr<RoomsTestClient> Claim(const ServerMsg& move, const std::string& from = "");
  // Claim, and the room-joined that must follow.
  std::unique_ptr<RoomsTestClient> Follow(const ServerMsg& move, std::optional<ServerMsg>* joined = nullptr);
  // The node's port named in a move's URL.
  static uint16_t PortOf(const ServerMsg& move);

 private:
  RedisServer redis_;
  std::vector<std::shared_ptr<LogCapture>> logs_;
  std::vector<std::unique_ptr<lf::rooms::RoomServer>> nodes_;
};

// The rooms listed in a room-list message (102), by name.
std::vector<std::string> ListedNames(const ServerMsg& list);

}  // namespace lf::test
