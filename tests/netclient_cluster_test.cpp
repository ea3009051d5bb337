// The game's client against two room servers sharing one Redis: a copy whose
// room lives on the other node follows the move by itself and sees one
// ordinary room; with Redis away a join is refused with the code the game
// shows its network error for.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "platform/Log.h"
#include "platform/net/NetRoomService.h"
#include "tests/support/ClusterNodes.h"

namespace lf {
namespace {

using namespace std::chrono_literals;

// Stands for one running game. It registers itself as listener, and each report it overrides
// becomes one string in `lines`, in order of arrival, so a test can compare which reports came and
// how many. Calls for target 1 go to `calls` with the sender's actor number, as in "FromB from 2".
struct Copy : RoomListener {
  explicit Copy(uint16_t port, const char* name) : log(name, false) {
    NetOptions o;
    o.server = "ws://127.0.0.1:" + std::to_string(port);
    rooms = MakeNetRoomService(o, log);
    rooms->AddListener(this);
    rooms->AddRpcTarget(1, [this](const std::string& m, const Args&, int sender) {
      calls.push_back(m + " from " + std::to_string(sender));
    });
  }
  // The service was given a raw pointer to this object, so it is taken back before the members
  // begin to go.
  ~Copy() override { rooms->RemoveListener(this); }
  void OnJoinedLobby() override { lines.push_back("lobby"); }
  void OnJoinedRoom() override { lines.push_back("room"); }
  void OnPlayerEntered(const PlayerInfo& p) override { lines.push_back("entered " + std::to_string(p.actorNumber)); }
  void OnJoinRandomFailed(int code, const std::string&) override { lines.push_back("randomFailed " + std::to_string(code)); }
  void OnCreateRoomFailed(int code, const std::string&) override { lines.push_back("createFailed " + std::to_string(code)); }
  void OnDisconnected(const std::string& r) override { lines.push_back("disconnected " + r); }
  // Compares whole lines. Tests that accept any code after the word look at the start of the last
  // line instead.
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

  // Declared before the service that is built on it. Members go in reverse order, so `rooms` is
  // destroyed first, while the log and the lists its callbacks write to still exist.
  Log log;
  std::vector<std::string> lines, calls;
  std::unique_ptr<RoomService> rooms;
};

// Polls each copy before looking at pred, since a report on one side can depend on progress on the
// other. pred is asked once more after the deadline, so the result is its state on return.
bool PollUntil(std::initializer_list<Copy*> copies, const std::function<bool()>& pred, std::chrono::milliseconds t = 8s) {
  const auto deadline = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < deadline) {
    for (Copy* c : copies) c->rooms->Poll();
    if (pred()) return true;
    std::this_thread::yield();
  }
  return pred();
}

RoomOptions TwoOf(bool visible) {
  RoomOptions o;
  o.maxPlayers = 2;
  o.isVisible = visible;
  return o;
}

TEST(NetClientCluster, ACopyWhoseRoomIsOnAnotherNodeGetsThereByItself) {
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "visible room" : "password room");
    test::ClusterNodes nodes(2);
    // The copies enter through different nodes, so b asks for a room that was made through the
    // node it is not connected to.
    Copy a(nodes.Port(0), "a"), b(nodes.Port(1), "b");
    ASSERT_TRUE(a.rooms->Connect("v1.0.0") && b.rooms->Connect("v1.0.0"));
    ASSERT_TRUE(PollUntil({&a, &b}, [&] { return a.Has("lobby") && b.Has("lobby"); }));
    // b asks only after a is in the room. That fixes the numbers: a creates it as actor 1 and
    // master, b comes second as actor 2.
    a.rooms->JoinOrCreateRoom("meet-here", TwoOf(visible));
    ASSERT_TRUE(PollUntil({&a, &b}, [&] { return a.Has("room"); }));
    b.rooms->JoinOrCreateRoom("meet-here", TwoOf(visible));
    ASSERT_TRUE(PollUntil({&a, &b}, [&] { return b.Has("room") && a.Has("entered 2"); })) << b.lines.size();
    // One room as the game sees it: one lobby report, the room's name, both players, calls both ways.
    EXPECT_EQ(std::count(b.lines.begin(), b.lines.end(), "lobby"), 1);
    ASSERT_TRUE(b.rooms->CurrentRoom());
    EXPECT_EQ(b.rooms->CurrentRoom()->name, "meet-here");
    EXPECT_EQ(b.rooms->PlayerList().size(), 2u);
    EXPECT_FALSE(b.rooms->IsMasterClient());
    b.rooms->Rpc(1, "FromB", {});
    a.rooms->Rpc(1, "FromA", {});
    // (each sender runs its own call at once)
    ASSERT_TRUE(PollUntil({&a, &b}, [&] { return a.calls.size() == 2 && b.calls.size() == 2; }));
    // Although b called first, a lists its own call first: nothing is polled between the two Rpc
    // calls, so b's can only arrive afterwards.
    EXPECT_EQ(a.calls, (std::vector<std::string>{"FromA from 1", "FromB from 2"}));
    EXPECT_EQ(b.calls, (std::vector<std::string>{"FromB from 2", "FromA from 1"}));
    EXPECT_TRUE(b.rooms->IsConnected());
  }
}

TEST(NetClientCluster, WithRedisAwayAJoinIsRefusedAsUnavailable) {
  test::ClusterNodes nodes(1);
  Copy a(nodes.Port(0), "a");
  ASSERT_TRUE(a.rooms->Connect("v1.0.0"));
  // The lobby is reached while Redis still runs, so what fails later is the join and not the
  // connection.
  ASSERT_TRUE(PollUntil({&a}, [&] { return a.Has("lobby"); }));
  nodes.Redis().Stop();
  a.rooms->JoinRandomRoom();
  // Waits for a failure with any code, so that a wrong code shows up in the comparison below
  // instead of as a timeout. back() is valid because "lobby" is already there.
  ASSERT_TRUE(PollUntil({&a}, [&] { return a.lines.back().rfind("randomFailed", 0) == 0; }));
  EXPECT_EQ(a.lines.back(), "randomFailed " + std::to_string(kMatchmakingUnavailable));
  EXPECT_TRUE(a.rooms->IsConnected());
}

// A room server that answers hello as a real one does and then sends what a
// test tells it to after the client's first message of op `after`.
class LyingServer {
 public:
  // Port 0 lets the system choose. The socket listens before the thread starts, so a client may
  // connect as soon as the constructor returns, and Serve finds after_ and reply_ already set.
  LyingServer(int after, std::string reply) : after_(after), reply_(std::move(reply)) {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve returns when its read fails, so a test must connect a client and destroy it before this
  // object.
  ~LyingServer() { thread_.join(); }  // ends when the client has gone
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Serves a single connection with blocking calls, which is why each case below makes a server of
  // its own.
  void Serve() {
    namespace websocket = boost::beast::websocket;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket socket(ioc_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
    ws.accept(ec);
    ws.binary(true);
    for (;;) {
      boost::beast::flat_buffer buf;
      ws.read(buf, ec);
      if (ec) return;
      rooms::Reader r(buf.cdata().data(), buf.size());
      uint32_t n = 0;
      int64_t op = 0;
      if (!r.ArrayHeader(n) || !r.Int(op)) return;
      std::string out;
      if (op == rooms::op::kHello) {
        rooms::Writer w;
        // Two messages go out back to back in one WebSocket frame: the lobby report, then a room
        // list with no rooms.
        w.Array(1).Int(rooms::op::kLobbyJoined).Array(3).Int(rooms::op::kRoomList).Int(0).Array(0);
        out = w.Take();
      }
      // Appended to the same frame, so with after_ set to hello the reply follows the lobby report
      // directly.
      if (op == after_) out += reply_;
      if (!out.empty()) ws.write(boost::asio::buffer(out), ec);
      if (ec) return;
    }
  }
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  int after_;
  std::string reply_;
  std::thread thread_;
};

std::string Move(const std::string& url, const std::string& token) {
  rooms::Writer w;
  w.Array(4).Int(rooms::op::kMoveTo).Str(url).Str(token).Int(8000);
  return w.Take();
}

TEST(HostileMoves, AMoveNoJoinAskedForIsIgnored) {
  // The token has the right length, so that the missing join is what the move is refused for.
  LyingServer liar(rooms::op::kHello, Move("ws://127.0.0.1:9/", std::string(rooms::kReservationChars, 'a')));
  {
    Copy a(liar.Port(), "a");
    ASSERT_TRUE(a.rooms->Connect("v1.0.0"));
    ASSERT_TRUE(PollUntil({&a}, [&] { return a.Has("lobby"); }));
    // Given time to act on it, the copy stays where it is.
    PollUntil({&a}, [&] { return a.lines.size() > 1; }, 500ms);
    EXPECT_EQ(a.lines, std::vector<std::string>{"lobby"});
    EXPECT_TRUE(a.rooms->IsConnected());
    EXPECT_TRUE(a.rooms->InLobby());
  }
}

TEST(HostileMoves, AMoveThatCannotBeFollowedEndsTheConnectionClearly) {
  // A token of the proper length leaves the address as the only thing wrong in the first two
  // cases; the last two are wrong in the token's length.
  const std::string token(rooms::kReservationChars, 'b');
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:1/", token},            // not a room server's address
      {"ws://", token},                          // no host
      {"ws://127.0.0.1:7750/", "short"},         // not a reservation
      {"ws://127.0.0.1:7750/", token + token},   // nor is this
  };
  for (const auto& [url, tok] : cases) {
    SCOPED_TRACE(url + " " + tok);
    // Sent in answer to a join, unlike the test above, so the client has a reason to look at the
    // move and must give up on it.
    LyingServer liar(rooms::op::kJoinRandom, Move(url, tok));
    Copy a(liar.Port(), "a");
    ASSERT_TRUE(a.rooms->Connect("v1.0.0"));
    ASSERT_TRUE(PollUntil({&a}, [&] { return a.Has("lobby"); }));
    a.rooms->JoinRandomRoom();
    ASSERT_TRUE(PollUntil({&a}, [&] { return a.lines.back().rfind("disconnected", 0) == 0; }));
    EXPECT_EQ(a.lines.back(), "disconnected the room service sent us to an address that cannot be followed");
    EXPECT_FALSE(a.rooms->IsConnected());
  }
}

}  // namespace
}  // namespace lf
