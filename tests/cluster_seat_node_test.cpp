// With several nodes, every room-joined to a client that follows moves is
// followed by the seat's node (op 118): the public address of the node that
// holds the seat, whether the client made its room there or was moved there,
// so that its resume reaches that node whatever a door in front picks. A
// client of protocol 2 is sent nothing new, and a server alone sends nothing.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "server/RoomServer.h"

#include "server/Protocol.h"
#include "tests/support/ClusterNodes.h"

namespace lf::test {
namespace {

namespace op = lf::rooms::op;

std::string UrlOf(ClusterNodes& nodes, int i) { return "ws://127.0.0.1:" + std::to_string(nodes.Port(i)); }

// Reads until the seat's node has come; nothing else is expected meanwhile.
bool ToldSeatNode(RoomsTestClient& c) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (c.SeatNode().empty() && std::chrono::steady_clock::now() < deadline)
    if (auto m = c.Next(100ms)) ADD_FAILURE() << "op " << m->op << " before the seat's node";
  return !c.SeatNode().empty();
}

TEST(ClusterSeatNode, TheMakerAndTheMovedJoinerAreBothToldTheRoomsNode) {
  ClusterNodes nodes(2);
  auto maker = nodes.Client(0);
  maker->JoinOrCreate("seat", TwoPlayerRoom());
  ASSERT_TRUE(maker->Expect(op::kRoomJoined));
  ASSERT_TRUE(ToldSeatNode(*maker));
  EXPECT_EQ(maker->SeatNode(), UrlOf(nodes, 0));

  auto seeker = nodes.Client(1);
  seeker->JoinOrCreate("seat", TwoPlayerRoom());
  auto move = seeker->Expect(op::kMoveTo);
  ASSERT_TRUE(move);
  EXPECT_EQ(seeker->SeatNode(), "") << "told a seat's node before it had a seat";
  auto joiner = nodes.Follow(*move);
  ASSERT_TRUE(ToldSeatNode(*joiner));
  EXPECT_EQ(joiner->SeatNode(), UrlOf(nodes, 0));
}

TEST(ClusterSeatNode, AClientOfProtocol2IsToldNothingNew) {
  ClusterNodes nodes(1);
  auto old = nodes.Client(0, lf::rooms::kResumeProtocolVersion);
  old->JoinOrCreate("plain", TwoPlayerRoom());
  ASSERT_TRUE(old->Expect(op::kRoomJoined));
  EXPECT_TRUE(old->Quiet(300ms));
  EXPECT_EQ(old->SeatNode(), "");
}

TEST(ClusterSeatNode, AServerAloneNamesNoNode) {
  lf::rooms::ServerOptions o;
  o.listen = "127.0.0.1:0";
  o.logger = std::make_shared<spdlog::logger>("alone", std::make_shared<spdlog::sinks::null_sink_mt>());
  lf::rooms::RoomServer server(o);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  RoomsTestClient c(server.Port());
  c.Hello("v1.0.0", lf::rooms::kMoveProtocolVersion);
  ASSERT_TRUE(c.Expect(op::kLobbyJoined));
  c.JoinOrCreate("alone", TwoPlayerRoom());
  ASSERT_TRUE(c.Expect(op::kRoomJoined));
  EXPECT_TRUE(c.Quiet(300ms));
  EXPECT_EQ(c.SeatNode(), "");
}

}  // namespace
}  // namespace lf::test
