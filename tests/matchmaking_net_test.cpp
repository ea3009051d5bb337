// Password rooms over the real client and server: every password the field
// takes (32 code points of any script, up to 128 bytes of UTF-8) names a
// hidden room that the two friends meet in, and the client and the server
// draw the line at the same length.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "net/NetworkManager.h"
#include "platform/Log.h"
#include "platform/RoomService.h"
#include "platform/net/NetRoomService.h"
#include "server/Protocol.h"
#include "server/RoomServer.h"
#include "tests/support/RoomsTestClient.h"
#include "tests/support/TwoCopies.h"

namespace {

using namespace std::chrono_literals;

std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class MatchmakingNet : public ::testing::Test {
 protected:
  void SetUp() override {
    lf::rooms::ServerOptions o;
    o.listen = "127.0.0.1:0";
    o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
    server_ = std::make_unique<lf::rooms::RoomServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(err)) << err;
    net_.server = "ws://127.0.0.1:" + std::to_string(server_->Port());
  }
  // Steps both copies until pred() holds; the bound is wall time, for a real network.
  static bool StepUntil(TwoCopies& tc, const std::function<bool()>& pred, std::chrono::seconds bound = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      tc.Step();
      std::this_thread::yield();
    }
    return pred();
  }
  std::unique_ptr<lf::rooms::RoomServer> server_;
  lf::NetOptions net_;
};

TEST_F(MatchmakingNet, FriendsMeetInTheRoomOfAnyPasswordTheFieldTakes) {
  struct Case { const char* what; std::string password; };
  const Case cases[] = {
      {"32 kana", Times("\u3042", 32)},                    // 96 bytes
      {"32 emoji", Times("\U0001F680", 32)},               // 128 bytes, the most a password can be
      {"kana, emoji and letters", Times("a\u30ab\U0001F338\u00e9", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.password.size(), lf::rooms::limit::kRoomNameBytes);
    TwoCopiesOptions o;
    o.passwordA = o.passwordB = c.password;
    o.beforeLoad = [&](lf::App& app) { app.SetRoomService(lf::MakeNetRoomService(net_, app.log())); };
    TwoCopies tc(o);
    ASSERT_TRUE(StepUntil(tc, [&] {
      return ClientOf(tc.A()) && ClientOf(tc.B()) && ClientOf(tc.A())->EnemyCardFlg() && ClientOf(tc.B())->EnemyCardFlg();
    }));
    for (lf::App* app : {&tc.A(), &tc.B()}) {
      const auto room = app->rooms().CurrentRoom();
      ASSERT_TRUE(room);
      EXPECT_EQ(room->name, c.password);  // never a random room
      EXPECT_FALSE(room->isVisible);
      EXPECT_FALSE(app->log().Contains("ルームの作成に失敗しました。"));
    }
  }
}

struct Reports : lf::RoomListener {
  void OnJoinedLobby() override { lobby = true; }
  void OnJoinedRoom() override { joined = true; }
  void OnCreateRoomFailed(int c, const std::string&) override { createFailed = c; }
  void OnJoinRoomFailed(lf::JoinFailure, const std::string&) override { joinFailed = true; }
  bool lobby = false, joined = false, joinFailed = false;
  int createFailed = 0;
};

// The client refuses a name the server would refuse, and takes every one it would take.
TEST_F(MatchmakingNet, TheClientAndTheServerAgreeOnTheLongestRoomName) {
  struct Case { std::string name; bool taken; };
  const std::string longest = Times("\U0001F680", 32);
  for (const Case& c : {Case{longest, true}, Case{longest + "x", false}, Case{Times("n", 129), false}}) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
    lf::Log log("c", false);
    auto rooms = lf::MakeNetRoomService(net_, log);
    Reports r;
    rooms->AddListener(&r);
    rooms->Connect(NetworkManager::kGameVersion);
    auto pollUntil = [&](const std::function<bool()>& pred) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!pred() && std::chrono::steady_clock::now() < deadline) {
        rooms->Poll();
        std::this_thread::yield();
      }
      return pred();
    };
    ASSERT_TRUE(pollUntil([&] { return r.lobby; }));
    lf::RoomOptions o;
    o.maxPlayers = 2;
    o.isVisible = false;
    o.customProperties["password"] = c.name.size() <= lf::rooms::limit::kPropValueBytes ? c.name : "";
    rooms->JoinOrCreateRoom(c.name, o);
    ASSERT_TRUE(pollUntil([&] { return r.joined || r.createFailed != 0; }));
    EXPECT_EQ(r.joined, c.taken);
    if (!c.taken) EXPECT_EQ(r.createFailed, lf::rooms::code::kBadRequest);
    if (!c.taken) {
      rooms->JoinRoom(c.name);
      ASSERT_TRUE(pollUntil([&] { return r.joinFailed; }));
    }
    rooms->RemoveListener(&r);
  }
}

// The server will not make the copy's random room (its room cap is taken by
// another's room): the copy asks again every few seconds of its own, instead
// of on every answer until the rate limit cuts it off.
TEST(MatchmakingNetRefused, ARefusedRandomRoomIsAskedForAgainAfterAPause) {
  lf::rooms::ServerOptions so;
  so.listen = "127.0.0.1:0";
  so.maxRooms = 1;
  so.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
  lf::rooms::RoomServer server(so);
  std::string err;
  ASSERT_TRUE(server.Start(err)) << err;
  lf::test::RoomsTestClient squatter(server.Port());
  squatter.Hello(NetworkManager::kGameVersion);
  squatter.JoinOrCreate("somebody else's", lf::test::TwoPlayerRoom(false, 0));
  ASSERT_TRUE(squatter.Expect(lf::rooms::op::kRoomJoined));

  lf::NetOptions net;
  net.server = "ws://127.0.0.1:" + std::to_string(server.Port());
  TwoCopiesOptions o;
  o.startB = false;  // A searches alone
  o.beforeLoad = [&](lf::App& app) { app.SetRoomService(lf::MakeNetRoomService(net, app.log())); };
  TwoCopies tc(o);
  const char* kRefused = "the room was not created";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (tc.A().log().Count(kRefused) == 0 && std::chrono::steady_clock::now() < deadline) {
    tc.Step();
    std::this_thread::yield();
  }
  ASSERT_EQ(tc.A().log().Count(kRefused), 1);
  // Five seconds of game time, each frame given a moment for the network as a
  // paced copy's would be: time enough for hundreds of answers.
  for (int frame = 0; frame < 5 * 60; ++frame) {
    tc.Step();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_LE(tc.A().log().Count(kRefused), 3);  // one more about every 3 s
  EXPECT_TRUE(tc.A().rooms().IsConnected());  // never cut off for flooding
  server.Stop();
}

}  // namespace
