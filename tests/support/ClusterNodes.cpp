/*
 * Runs several room servers in the test process against one private Redis and hands out clients
 * already greeted in a lobby. The nodes share the Redis URL and key but each binds a port of its
 * own, so a move message's URL tells a client where to reconnect. Failed steps are recorded with
 * EXPECT, which lets the code run on.
 */
#include "tests/support/ClusterNodes.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace lf::test {

namespace op = lf::rooms::op;

ClusterNodes::ClusterNodes(int count, void (*tune)(lf::rooms::RedisClusterOptions&),
                           void (*tuneServer)(lf::rooms::ServerOptions&)) {
  EXPECT_TRUE(redis_.Running()) << "redis-server did not start";
  for (int i = 0; i < count; ++i) {
    lf::rooms::RedisClusterOptions ro;
    ro.redisUrl = redis_.Url();
    ro.publicUrl = "ws://127.0.0.1:0";  // the port the node binds
    ro.key = "a test cluster key, not a secret";
    // Runs after the defaults, so it can override any of them, and before MakeRedisCluster reads
    // them.
    if (tune) tune(ro);
    std::string error;
    lf::rooms::ServerOptions o;
    o.listen = "127.0.0.1:0";
    if (tuneServer) tuneServer(o);
    o.cluster = lf::rooms::MakeRedisCluster(ro, error);
    EXPECT_TRUE(o.cluster) << error;
    // One capture per node, pushed in step with nodes_, so index i means the same node in both.
    logs_.push_back(std::make_shared<LogCapture>());
    o.logger = std::make_shared<spdlog::logger>("node" + std::to_string(i), logs_.back());
    o.logger->set_level(spdlog::level::debug);
    nodes_.push_back(std::make_unique<lf::rooms::RoomServer>(o));
    EXPECT_TRUE(nodes_.back()->Start(error)) << error;
  }
}

ClusterNodes::~ClusterNodes() {
  // Stops the nodes while redis_ and logs_ still exist; a node already ended by StopNode gets a
  // second Stop.
  for (auto& n : nodes_) n->Stop();
}

std::unique_ptr<RoomsTestClient> ClusterNodes::Client(int i, int protocol, const std::string& from) {
  auto c = std::make_unique<RoomsTestClient>(Port(i), 5s, from);
  EXPECT_TRUE(c->Connected());
  c->Hello("v1.0.0", protocol);
  EXPECT_TRUE(c->Expect(op::kLobbyJoined));
  EXPECT_TRUE(c->Expect(op::kRoomList));
  return c;
}

uint16_t ClusterNodes::PortOf(const ServerMsg& move) {
  const std::string url = move.Str(0);
  const size_t colon = url.rfind(':');
  return static_cast<uint16_t>(std::stoi(url.substr(colon + 1)));
}

std::unique_ptr<RoomsTestClient> ClusterNodes::Claim(const ServerMsg& move, const std::string& from) {
  auto c = std::make_unique<RoomsTestClient>(PortOf(move), 5s, from);
  EXPECT_TRUE(c->Connected());
  c->Hello("v1.0.0", lf::rooms::kMoveProtocolVersion);
  EXPECT_TRUE(c->Expect(op::kLobbyJoined));
  lf::rooms::Writer w;
  const std::string reservation = move.Str(1);
  lf::proto::Claim{reservation}.Encode(w);
  c->Send(w);
  return c;
}

std::unique_ptr<RoomsTestClient> ClusterNodes::Follow(const ServerMsg& move, std::optional<ServerMsg>* joined) {
  auto c = Claim(move);
  auto j = c->Expect(op::kRoomJoined);
  EXPECT_TRUE(j) << "the reserved seat was not given";
  // Left empty when no answer came, so the caller can tell.
  if (joined) *joined = j;
  return c;
}

std::vector<std::string> ListedNames(const ServerMsg& list) {
  std::vector<std::string> names;
  const std::string packed = list.PackedAt(1);
  lf::rooms::Reader r(packed.data(), packed.size());
  uint32_t n = 0;
  if (!r.ArrayHeader(n)) return names;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t f = 0;
    std::string_view name;
    // A malformed entry ends the reading, and the names found so far are returned.
    if (!r.ArrayHeader(f) || !r.Str(name)) return names;
    names.emplace_back(name);
    // Skips the fields after the name, so the reader stands at the next room's header.
    for (uint32_t k = 1; k < f; ++k) r.Skip();
  }
  return names;
}

}  // namespace lf::test
