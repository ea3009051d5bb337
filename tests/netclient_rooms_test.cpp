// The WebSocket client of the room service against a real server in this
// process: the reports of matchmaking, the addressing and order of calls and
// events, the grid on the wire, lost connections, hosting the server when the
// local default is refused, and connect failures.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "net/BlockSerializer.h"
#include "platform/Log.h"
#include "platform/net/NetRoomService.h"
#include "server/RoomServer.h"
#include "tests/support/CutProxy.h"
#include "tests/support/RoomsTestClient.h"

namespace lf {
namespace {

using namespace std::chrono_literals;
// Copies and the raw client alike announce this one version, so a difference in version never
// plays a part in a test's outcome.
const char* kVersion = "v1.0.0";

// Writes each report down as one line of text, in the order it came, so a test can wait for a
// report by its prefix or compare the whole sequence.
struct Recorder : RoomListener {
  std::vector<std::string> lines;
  void OnConnectFailed(const std::string& r) override { lines.push_back("connectFailed " + r); }
  void OnJoinedLobby() override { lines.push_back("lobby"); }
  void OnJoinedRoom() override { lines.push_back("room"); }
  void OnPlayerEntered(const PlayerInfo& p) override { lines.push_back("entered " + std::to_string(p.actorNumber)); }
  void OnPlayerLeft(const PlayerInfo& p) override { lines.push_back("left " + std::to_string(p.actorNumber)); }
  void OnJoinRandomFailed(int code, const std::string&) override { lines.push_back("randomFailed " + std::to_string(code)); }
  void OnCreateRoomFailed(int code, const std::string&) override { lines.push_back("createFailed " + std::to_string(code)); }
  void OnJoinRoomFailed(JoinFailure f, const std::string&) override {
    // Indexed by the enum's number, so the names must stand in the order of JoinFailure's values.
    // A value added there needs a name here too, or the index runs past the array.
    const char* names[] = {"Full", "Closed", "Missing", "Other", "Unavailable"};
    lines.push_back(std::string("joinFailed ") + names[static_cast<int>(f)]);
  }
  void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) override {
    std::string s = "list";
    for (auto& r : rooms) s += " " + r.name;
    lines.push_back(s);
  }
  void OnDisconnected(const std::string& r) override { lines.push_back("disconnected " + r); }
  bool Has(const std::string& prefix) const {
    // rfind with position 0 matches only at the start of a line, so "entered" finds "entered 2".
    // Lines are not used up by a match: a test that waits for a second report of the same kind
    // must clear them first.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

// One copy's room service with its reports, calls and events written down.
struct Copy {
  explicit Copy(NetOptions o, const char* name = "copy") : log(name, false) {
    rooms = MakeNetRoomService(o, log);
    rooms->AddListener(&rec);
    TypeCodec grid;
    // get_if gives null for anything but a grid, and the && then returns false without calling
    // Serialize.
    grid.encode = [](const Value& v, std::vector<uint8_t>& out) {
      auto* g = std::get_if<IntGrid>(&v);
      return g && BlockSerializer::Serialize(*g, out);
    };
    grid.decode = [](const std::vector<uint8_t>& b, Value& out) {
      BoardGrid g;
      if (!BlockSerializer::Deserialize(b, g)) return false;
      out = g;
      return true;
    };
    rooms->RegisterType(67, grid);
    // The handlers keep this, so a Copy must stay at its address. Its destructor and its
    // unique_ptr member leave it neither copyable nor movable, which is why helpers pass it by
    // reference or in a unique_ptr.
    rooms->AddRpcTarget(1, [this](const std::string& m, const Args& a, int sender) {
      calls.push_back({m, a, sender});
    });
    rooms->AddEventHandler([this](uint8_t code, const Value& v, int sender) { events.push_back({code, v, sender}); });
  }
  ~Copy() {
    if (rooms) rooms->RemoveListener(&rec);
  }
  // Reaches the service, not the Copy. With a plain Copy b, b->Rpc() is the service and b.rec the
  // record; with a unique_ptr a, (*a)->Rpc() is the service and a->rec the record.
  RoomService* operator->() { return rooms.get(); }

  struct Call { std::string method; Args args; int sender; };
  struct Event { uint8_t code; Value content; int sender; };
  Log log;
  Recorder rec;
  std::vector<Call> calls;
  std::vector<Event> events;
  // Declared last, so destroyed first: the service is gone before the log, the recorder and the
  // vectors that its handlers write to.
  std::unique_ptr<RoomService> rooms;
};

// Polls every copy until pred() holds or the deadline passes (a real network).
bool PollUntil(std::initializer_list<Copy*> copies, const std::function<bool()>& pred, std::chrono::milliseconds t = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < deadline) {
    // Copies are polled in turn on the test's own thread, so handlers run from Poll() need no lock
    // around the vectors. A copy left out of the list is not polled, which some tests rely on to
    // keep its messages waiting.
    for (Copy* c : copies) c->rooms->Poll();
    if (pred()) return true;
    std::this_thread::yield();
  }
  // Looks once more after the deadline, so what came at the last moment still counts. Tests also
  // use the false result, with a short time, to show that something does not happen.
  return pred();
}

uint16_t FreePort() {
  // Port 0 lets the system choose. The acceptor closes on return, so nobody listens on the port
  // handed back, just what the tests of refused connections need.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

RoomOptions Random2() {
  RoomOptions o;
  o.maxPlayers = 2;
  o.emptyRoomTtlMs = 100000;
  return o;
}

class NetClient : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(); }
  // A test may call this again for another resume window. It must do so before making copies or a
  // proxy, since the new server has a new port and opts_ is pointed at it.
  void StartServer(int resumeGraceMs = rooms::ServerOptions{}.resumeGraceMs) {
    if (server_) server_->Stop();
    rooms::ServerOptions o;
    o.listen = "127.0.0.1:0";
    o.referee = false;  // these relay calls no match would make; the referee has tests of its own
    o.resumeGraceMs = resumeGraceMs;
    o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
    server_ = std::make_unique<rooms::RoomServer>(o);
    std::string err;
    // The port is known only after Start() has bound it, so the address is put together below. A
    // failed ASSERT leaves only this function, not the test that called it.
    ASSERT_TRUE(server_->Start(err)) << err;
    opts_.server = "ws://127.0.0.1:" + std::to_string(server_->Port());
  }
  std::unique_ptr<Copy> Connected(const char* name) {
    auto c = std::make_unique<Copy>(opts_, name);
    c->rooms->Connect(kVersion);
    // EXPECT and not ASSERT, because gtest's ASSERT returns without a value and this function has
    // one to return.
    EXPECT_TRUE(PollUntil({c.get()}, [&] { return c->rec.Has("lobby"); })) << name << " never reached the lobby";
    return c;
  }
  // a creates "r", b joins it; both have seen the other.
  void Pair(Copy& a, Copy& b) {
    // The order matters: JoinRoom only finds a room that exists, so b asks after a is in. It also
    // settles the numbers later tests check: a is actor 1 and master, b is actor 2.
    a->JoinOrCreateRoom("r", Random2());
    ASSERT_TRUE(PollUntil({&a}, [&] { return a.rec.Has("room"); }));
    b->JoinRoom("r");
    ASSERT_TRUE(PollUntil({&a, &b}, [&] { return b.rec.Has("room") && a.rec.Has("entered"); }));
  }

  std::unique_ptr<rooms::RoomServer> server_;
  NetOptions opts_;
};

TEST_F(NetClient, RandomMatchmakingGivesTheReportsOfTheInterface) {
  auto a = Connected("a"), b = Connected("b");
  (*a)->JoinRandomRoom();
  // No room exists yet, so the random join must fail; the number is the code the game gets for
  // that.
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("randomFailed"); }));
  EXPECT_TRUE(a->rec.Has("randomFailed 32760"));
  (*a)->JoinOrCreateRoom("random_room123", Random2());
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("room"); }));
  EXPECT_TRUE((*a)->IsMasterClient());
  EXPECT_EQ((*a)->CurrentRoom()->name, "random_room123");
  (*b)->JoinRandomRoom();
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return b->rec.Has("room") && a->rec.Has("entered"); }));
  EXPECT_TRUE(a->rec.Has("entered 2"));
  EXPECT_FALSE((*b)->IsMasterClient());
  // ASSERT, since the next lines index the list and would read past its end if a player were
  // missing.
  ASSERT_EQ((*b)->PlayerList().size(), 2u);
  EXPECT_TRUE((*b)->PlayerList()[0].isMaster);
  EXPECT_TRUE((*b)->PlayerList()[1].isLocal);
  EXPECT_EQ((*a)->PlayerList().size(), 2u);
  EXPECT_EQ((*b)->LocalPlayer().actorNumber, 2);
  // The creator closes and hides it; a third copy finds nothing.
  (*a)->SetRoomOpen(false);
  (*a)->SetRoomVisible(false);
  // The caller sees its own change at once, with no Poll between; the other copy has to wait for
  // the server to pass it on.
  EXPECT_FALSE((*a)->CurrentRoom()->isOpen);
  // Once b has seen the change, the server has surely handled it. Without this wait the third
  // copy's random join could overtake it and find the room still open.
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return !(*b)->CurrentRoom()->isVisible; }));
  auto c = Connected("c");
  (*c)->JoinRandomRoom();
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->rec.Has("randomFailed"); }));
}

TEST_F(NetClient, ACallRunsOnTheSenderInsideRpcAndInOrderOnTheOther) {
  auto a = Connected("a"), b = Connected("b");
  Pair(*a, *b);
  IntGrid grid(8, std::vector<int>(8, 0));
  // One cell near the start and a negative one in the last corner, so a shifted, cut short or
  // unsigned reading of the grid shows up.
  grid[0][1] = 2;
  grid[7][7] = -1;
  // Each call carries its index i, so a lost, repeated or swapped call shows as a wrong number at
  // its place in b's list.
  for (int i = 0; i < 30; ++i) {
    (*a)->Rpc(1, "UpdateBlock", {grid, int32_t{i}});
    ASSERT_EQ(a->calls.size(), static_cast<size_t>(i + 1));  // ran inside the call, before any Poll
  }
  EXPECT_EQ(a->calls.back().sender, 1);
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return b->calls.size() == 30; }));
  for (int i = 0; i < 30; ++i) {
    const auto& c = b->calls[static_cast<size_t>(i)];
    EXPECT_EQ(c.method, "UpdateBlock");
    EXPECT_EQ(c.sender, 1);
    ASSERT_EQ(c.args.size(), 2u);
    EXPECT_EQ(std::get<IntGrid>(c.args[0]), grid);
    EXPECT_EQ(std::get<int32_t>(c.args[1]), i);
  }
  // Events reach the other copy only.
  (*b)->RaiseEvent(1, std::string("player:1500:0"));
  (*b)->RaiseEvent(2, true);
  // Two events come back to a, in the order raised; b, who raised them, must have none.
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->events.size() == 2; }));
  EXPECT_EQ(std::get<std::string>(a->events[0].content), "player:1500:0");
  EXPECT_EQ(a->events[0].sender, 2);
  EXPECT_EQ(std::get<bool>(a->events[1].content), true);
  EXPECT_TRUE(b->events.empty());
}

TEST_F(NetClient, AGridTravelsAsExt67WithTheCodecsBytes) {
  auto a = Connected("a");
  (*a)->JoinOrCreateRoom("r", Random2());
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("room"); }));
  // A client without the service's decoding, so the test sees the bytes as they cross the wire.
  test::RoomsTestClient raw(server_->Port());
  raw.Hello(kVersion);
  rooms::Writer w;
  w.Array(2).Int(rooms::op::kJoin).Str("r");
  raw.Send(w);
  ASSERT_TRUE(raw.Expect(rooms::op::kRoomJoined));
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("entered"); }));
  IntGrid grid(8, std::vector<int>(8, 0));
  grid[0][1] = 2;
  (*a)->Rpc(1, "UpdateBlock", {grid, int32_t{1}});
  auto m = raw.Expect(rooms::op::kRpcIn);
  ASSERT_TRUE(m) << fmt::format("{}", fmt::join(a->log.Lines(), "\n"));
  const std::string packed = m->PackedAt(3);
  rooms::Reader r(packed.data(), packed.size());
  uint32_t n = 0;
  int8_t type = 0;
  std::string_view payload;
  // The arguments are a packed array whose first element is the grid. The reader moves forward as
  // it reads, so the array's header must be taken before the ext value.
  ASSERT_TRUE(r.ArrayHeader(n) && r.Ext(type, payload));
  EXPECT_EQ(type, 67);
  // 64 cells of 4 bytes give 256. grid[0][1] is the second cell, bytes 4 to 7, and its value 2
  // stands in byte 7: the highest byte comes first.
  std::string expected(256, '\0');
  expected[7] = 2;
  EXPECT_EQ(payload, expected);
}

TEST_F(NetClient, LeavingDropsWhatTheOldRoomStillSends) {
  auto a = Connected("a"), b = Connected("b");
  Pair(*a, *b);
  // The loop polls nobody, so a has run none of these calls when it leaves. b ran its own inside
  // Rpc, hence the clear below.
  for (int i = 0; i < 5; ++i) (*b)->Rpc(1, "TurnChange", {int32_t{2}});
  b->calls.clear();
  (*a)->LeaveRoom();  // before a has polled any of them
  EXPECT_FALSE((*a)->InRoom());
  // The "lobby" line from connecting is still there; without the clear the wait below would not be
  // waiting for the return to the lobby.
  a->rec.lines.clear();
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->rec.Has("lobby") && b->rec.Has("left"); }));
  EXPECT_TRUE(a->calls.empty());
}

TEST_F(NetClient, AJoinAskedForWhileAnotherIsOnItsWayWaitsForIt) {
  auto a = Connected("a");
  // The first fails: the second goes out after it.
  (*a)->JoinRoom("missing");
  (*a)->JoinRandomRoom();
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("randomFailed"); }));
  EXPECT_TRUE(a->rec.Has("joinFailed Missing"));
  // The first succeeds: the second is dropped, as InRoom() would have stopped its caller.
  a->rec.lines.clear();
  (*a)->JoinOrCreateRoom("x", Random2());
  (*a)->JoinRandomRoom();
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("room"); }));
  // Had the second join been sent, a report of its refusal would follow; 300 ms without one shows
  // it was dropped.
  EXPECT_FALSE(PollUntil({a.get()}, [&] { return a->rec.Has("randomFailed") || a->rec.Has("createFailed"); }, 300ms));
}

TEST_F(NetClient, APeerThatGoesAwayIsReportedAsLeftWhenItsSeatIsNoLongerHeld) {
  // With 0 the seat goes with the connection; with 300 ms it is first held, and a sees its
  // opponent as reconnecting before it hears that it left.
  for (int grace : {0, 300}) {
    SCOPED_TRACE(grace);
    StartServer(grace);
    auto a = Connected("a"), b = Connected("b");
    Pair(*a, *b);
    b.reset();  // gone without a word: its seat is held for the window, if there is one
    if (grace > 0) {
      ASSERT_TRUE(PollUntil({a.get()}, [&] { return (*a)->Reconnecting().opponent; }));
      EXPECT_FALSE(a->rec.Has("left 2"));
    }
    ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("left 2"); }));
    EXPECT_TRUE((*a)->IsConnected());
    EXPECT_FALSE((*a)->Reconnecting().opponent);
  }
}

TEST_F(NetClient, ADroppedConnectionIsTakenBackUnseenAndNothingIsLostOrRepeated) {
  test::CutProxy proxy(server_->Port());
  auto a = Connected("a");
  // Only b goes through the proxy, so a cut drops b's connection and leaves a's alone.
  NetOptions viaProxy = opts_;
  viaProxy.server = "ws://127.0.0.1:" + std::to_string(proxy.Port());
  auto b = std::make_unique<Copy>(viaProxy, "b");
  (*b)->Connect(kVersion);
  ASSERT_TRUE(PollUntil({b.get()}, [&] { return b->rec.Has("lobby"); }));
  Pair(*a, *b);
  // From here on the recorders must stay empty: a line in either would mean the game was told of
  // the drop.
  a->rec.lines.clear();
  b->rec.lines.clear();
  (*b)->Rpc(1, "before", {});
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->calls.size() == 1; }));

  // Twice: once dark for a while (both sides see it), once cut and back at once.
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "cut");
    proxy.Cut(dark);
    if (dark) {
      // Only the dark round waits for both sides to notice. In the other round the calls below may
      // be made before b knows its connection is gone.
      ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return (*b)->Reconnecting().self && (*a)->Reconnecting().opponent; }));
      EXPECT_GT((*b)->Reconnecting().secondsLeft, 25);
      EXPECT_TRUE((*b)->IsConnected());
    }
    // Made while b is cut off: both arrive once the seat is back.
    (*b)->Rpc(1, "offline", {int32_t{dark}});
    (*a)->Rpc(1, "meanwhile", {int32_t{dark}});
    (*b)->RaiseEvent(3, dark);
    proxy.Light();
    // After a short cut the reconnecting flags may still be false because nobody has noticed yet.
    // The event raised after the cut is what proves that b's messages got through again.
    ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] {
      return !(*b)->Reconnecting().self && !(*a)->Reconnecting().opponent && !a->events.empty() &&
             b->calls.size() >= 2;
    }, 10s));
    // Cleared so that the next round waits for its own event and not for this one.
    a->events.clear();
  }
  // One call before the cuts and two in each of the two rounds: 1 + 2 * 2 = 5 on each copy, as a
  // call runs on its sender too.
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->calls.size() == 5 && b->calls.size() == 5; }));
  // A call sent again after the seat is back would show up as a sixth.
  EXPECT_FALSE(PollUntil({a.get(), b.get()}, [&] { return a->calls.size() > 5 || b->calls.size() > 5; }, 300ms));
  std::vector<std::string> got;
  for (auto& c : a->calls) got.push_back(c.method);
  // On a, "meanwhile" comes before "offline" in each round: a runs its own call at once, while b's
  // has to wait for the seat.
  EXPECT_EQ(got, (std::vector<std::string>{"before", "meanwhile", "offline", "meanwhile", "offline"}));
  // The game saw no drop on either copy.
  EXPECT_TRUE(a->rec.lines.empty()) << a->rec.lines.front();
  EXPECT_TRUE(b->rec.lines.empty()) << b->rec.lines.front();
  EXPECT_TRUE(b->log.Contains("the seat is back"));
}

TEST_F(NetClient, APlayerWhoEnteredWhileTheSeatWasHeldIsAnnouncedOnceItIsBack) {
  test::CutProxy proxy(server_->Port());
  NetOptions viaProxy = opts_;
  viaProxy.server = "ws://127.0.0.1:" + std::to_string(proxy.Port());
  auto a = std::make_unique<Copy>(viaProxy, "a");
  (*a)->Connect(kVersion);
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("lobby"); }));
  (*a)->JoinOrCreateRoom("r", Random2());
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("room"); }));
  // The maker's connection is down (its seat held) when the joiner comes in.
  proxy.Cut(true);
  // b must join only after a has noticed the drop, or a could hear of it over the old connection.
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return (*a)->Reconnecting().self; }));
  auto b = Connected("b");
  (*b)->JoinRoom("r");
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return b->rec.Has("room"); }));
  EXPECT_FALSE(a->rec.Has("entered"));
  proxy.Light();
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return !(*a)->Reconnecting().self && a->rec.Has("entered"); }, 10s))
      << "the maker took its seat back without hearing of the joiner";
  // Counted, because the joiner must be announced once only, not a second time by anything that
  // catches up after the seat is back.
  EXPECT_EQ(std::count(a->rec.lines.begin(), a->rec.lines.end(), "entered 2"), 1);
}

TEST_F(NetClient, PastTheWindowTheCopyCutOffHearsItLostAndTheOtherThatItLeft) {
  // Half a second, so the window runs out well inside PollUntil's 5 s. The proxy is made after
  // this, since it needs the new server's port.
  StartServer(500);
  test::CutProxy proxy(server_->Port());
  auto a = Connected("a");
  NetOptions viaProxy = opts_;
  viaProxy.server = "ws://127.0.0.1:" + std::to_string(proxy.Port());
  auto b = std::make_unique<Copy>(viaProxy, "b");
  (*b)->Connect(kVersion);
  ASSERT_TRUE(PollUntil({b.get()}, [&] { return b->rec.Has("lobby"); }));
  Pair(*a, *b);
  // No Light() follows, so b cannot get back and its seat runs out.
  proxy.Cut(true);
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->rec.Has("left 2") && b->rec.Has("disconnected"); }));
  EXPECT_FALSE((*b)->IsConnected());
  EXPECT_FALSE((*b)->Reconnecting().self);
}

TEST_F(NetClient, ALostServerIsReportedAsDisconnectedOnBothCopies) {
  auto a = Connected("a"), b = Connected("b");
  Pair(*a, *b);
  // Stopped from another thread, so that this one can go on polling both copies while the server
  // shuts down.
  std::thread stop([&] { server_->Stop(); });
  // Kept in a variable and asserted after the join: an ASSERT that returned here would destroy a
  // thread still joinable, and that ends the whole process.
  const bool both = PollUntil({a.get(), b.get()}, [&] { return a->rec.Has("disconnected") && b->rec.Has("disconnected"); });
  stop.join();
  ASSERT_TRUE(both);
  EXPECT_FALSE(a->rec.Has("left"));
  EXPECT_FALSE(b->rec.Has("left"));
  EXPECT_FALSE((*a)->InRoom());
  EXPECT_FALSE((*a)->IsConnected());
  (*a)->Rpc(1, "TurnChange", {int32_t{1}});  // dropped, not run
  EXPECT_TRUE(a->calls.empty());
}

TEST_F(NetClient, DisconnectByTheClientSaysSoAndDropsWhatWasQueued) {
  auto a = Connected("a"), b = Connected("b");
  Pair(*a, *b);
  (*a)->JoinRandomRoom();  // refused at once (already in a room): its report waits for a Poll
  (*a)->Disconnect();
  a->rec.lines.clear();
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->rec.Has("disconnected"); }));
  // The whole list is compared, so the refused join's report must not turn up beside the one line
  // expected.
  EXPECT_EQ(a->rec.lines, std::vector<std::string>{std::string("disconnected ") + kDisconnectedByClient});
  EXPECT_TRUE(a->calls.empty());
  // PollUntil gives this 5 s, while a held seat lasts more than 25 s in the test of dropped
  // connections: leaving on purpose gives the seat up at once.
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return b->rec.Has("left 1"); }));
}

TEST(NetClientConnect, NobodyListeningIsAConnectFailure) {
  NetOptions o;
  o.server = "ws://127.0.0.1:" + std::to_string(FreePort());
  Copy a(o);
  // True even though nobody listens: Connect only starts the attempt, and the failure comes later
  // as a report.
  EXPECT_TRUE(a->Connect(kVersion));
  ASSERT_TRUE(PollUntil({&a}, [&] { return a.rec.Has("connectFailed"); }));
  EXPECT_FALSE(a->IsConnected());
}

TEST(NetClientConnect, AServerThatNeverAnswersTimesOut) {
  boost::asio::io_context ioc;
  // The system completes the TCP connection for a listening socket by itself, so connecting
  // succeeds and it is the WebSocket handshake that gets no answer.
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});  // listens, never accepts
  NetOptions o;
  o.server = "ws://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  o.connectTimeoutMs = 300;
  Copy a(o);
  a->Connect(kVersion);
  ASSERT_TRUE(PollUntil({&a}, [&] { return a.rec.Has("connectFailed"); }, 5s));
  EXPECT_TRUE(a.rec.Has("connectFailed timed out"));
}

TEST(NetClientConnect, BadAddressesAreConnectFailures) {
  // In turn: a scheme that is not ws, no host, a port above 65535, and no scheme at all.
  for (const char* url : {"http://127.0.0.1:7750", "ws://", "ws://host:99999", "127.0.0.1:7750"}) {
    SCOPED_TRACE(url);
    NetOptions o;
    o.server = url;
    Copy a(o);
    a->Connect(kVersion);
    EXPECT_TRUE(PollUntil({&a}, [&] { return a.rec.Has("connectFailed"); }, 1s));
  }
}

TEST(NetClientConnect, TwoCopiesWithNoServerMeetThroughTheOneThatHosts) {
  const std::string local = "ws://127.0.0.1:" + std::to_string(FreePort());
  // Set before the copies are made: their options name no server, so they use the local default,
  // which this moves to a port where nobody listens yet.
  ASSERT_EQ(setenv("LINEFRONT_LOCAL_SERVER", local.c_str(), 1), 0);
  {
    // On the heap, unlike b, so that the test can destroy it early if it turns out to be the host.
    auto a = std::make_unique<Copy>(NetOptions{}, "a");
    Copy b(NetOptions{}, "b");
    (*a)->Connect(kVersion);
    b->Connect(kVersion);
    ASSERT_TRUE(PollUntil({a.get(), &b}, [&] { return a->rec.Has("lobby") && b.rec.Has("lobby"); }));
    (*a)->JoinOrCreateRoom("random_room5", Random2());
    ASSERT_TRUE(PollUntil({a.get(), &b}, [&] { return a->rec.Has("room"); }));
    b->JoinRandomRoom();
    ASSERT_TRUE(PollUntil({a.get(), &b}, [&] { return b.rec.Has("room") && a->rec.Has("entered"); }));
    // The two bools add up to 1 only if exactly one copy hosts; which one it is may differ from
    // run to run.
    EXPECT_EQ(a->log.Contains("hosting the room service") + b.log.Contains("hosting the room service"), 1);
    // The host takes the server with it.
    Copy* host = a->log.Contains("hosting the room service") ? a.get() : &b;
    Copy* other = host == a.get() ? &b : a.get();
    // Either copy may be the host. If it is a, destroying it must disconnect b. If it is b, which
    // lives until the end of the block, a leaves instead and the host must hear of it.
    if (host == a.get()) {
      a.reset();
      ASSERT_TRUE(PollUntil({other}, [&] { return other->rec.Has("disconnected"); }));
    } else {
      (*other)->LeaveRoom();
      ASSERT_TRUE(PollUntil({host, other}, [&] { return host->rec.Has("left"); }));
    }
  }
  // The environment belongs to the whole process, so the variable is taken out again for the tests
  // that follow.
  unsetenv("LINEFRONT_LOCAL_SERVER");
}

}  // namespace
}  // namespace lf
