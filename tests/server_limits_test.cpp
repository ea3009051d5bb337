// The room server never trusts a client: frame cap, shapes, limits, rooms a
// sender is not in, rate, slow readers, silent connections; health and
// metrics over plain HTTP; loopback unless asked.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "common/Version.h"
#include "server/RoomServer.h"
#include "server/TrustedProxies.h"
#include "tests/support/RoomsTestClient.h"

namespace lf::test {
namespace {

namespace op = lf::rooms::op;
namespace code = lf::rooms::code;
using lf::rooms::Writer;

// Each test starts a server of its own inside the test process and talks to it over real sockets.
// Clients are locals of the test body, so they are gone before the fixture destroys the server.
class ServerLimits : public ::testing::Test {
 protected:
  // Every client here comes from 127.0.0.1 and joins many rooms by name: the
  // address's budget of looks at hidden names has tests of its own.
  static lf::rooms::ServerOptions Unthrottled() {
    lf::rooms::ServerOptions o;
    // Zero turns that budget off. Only tests that call Start without options get this setting;
    // those that build their own ServerOptions keep the default budget.
    o.guessBurst = 0;
    return o;
  }
  void Start(lf::rooms::ServerOptions o = Unthrottled()) {
    // Port 0 lets the system pick a free port, which clients read back from Port(). The listen
    // address, referee and logger are set here whatever the caller passed, so a test cannot choose
    // them through its options.
    o.listen = "127.0.0.1:0";
    o.referee = false;  // these relay calls no match would make; the referee has tests of its own
    o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
    // It is enough that the variable is set, even to an empty value, for the server's debug log to
    // go to stderr.
    if (std::getenv("LF_TEST_SERVER_LOG")) {
      o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::stderr_sink_mt>());
      o.logger->set_level(spdlog::level::debug);
    }
    server_ = std::make_unique<lf::rooms::RoomServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(err)) << err;
  }

  // Returns a client that has finished its hello and is in the lobby, so a test's first message is
  // not refused for coming too early. It uses EXPECT because the ASSERT macros need a function
  // that returns void.
  std::unique_ptr<RoomsTestClient> Client() {
    auto c = std::make_unique<RoomsTestClient>(server_->Port());
    EXPECT_TRUE(c->Connected());
    c->Hello("v1.0.0");
    EXPECT_TRUE(c->Expect(op::kLobbyJoined));
    return c;
  }
  // Returns the room's id, the first field of the join reply, or -1 if no such reply came. The
  // same call makes the room for the first client and joins it for the second.
  int64_t Enter(RoomsTestClient& c, const std::string& name) {
    c.JoinOrCreate(name, TwoPlayerRoom());
    auto m = c.Expect(op::kRoomJoined);
    return m ? m->Int(0) : -1;
  }
  // A pair in a room of its own: a calls b, b must hear it.
  struct Pair {
    // Client a enters first, so b is player 2, the number the later tests look for when b leaves.
    std::unique_ptr<RoomsTestClient> a, b;
    int64_t room = -1;
  };
  Pair MakePair(const std::string& name) {
    Pair p{Client(), Client()};
    p.room = Enter(*p.a, name);
    Enter(*p.b, name);
    // Once a has heard of b's arrival, both are in the room, and a call sent from here on has
    // someone to reach.
    p.a->Expect(op::kPlayerEntered);
    return p;
  }
  // Sends one call from a and reports whether the next call b receives is that one, judged by its
  // method name.
  bool Relays(Pair& p, int seq) {
    Writer args;
    args.Int(seq);
    // The arguments travel already packed, so their number has to be passed beside them and must
    // match what was written: 1 here, 3 in the flood test.
    p.a->Rpc(p.room, 1, "TurnChange", args.Take(), 1);
    auto m = p.b->Expect(op::kRpcIn);
    return m && m->Str(2) == "TurnChange";
  }

  std::unique_ptr<lf::rooms::RoomServer> server_;
};

// Messages that are refused with an error reply; the connection stays and the
// room's other member hears nothing.
TEST_F(ServerLimits, BadMessagesGetAnErrorReplyAndGoNowhere) {
  Start();
  struct Case {
    const char* what;
    // The builder is given the id of the pair's real room, so a case can aim at that room or, by
    // adding to the id, at one the sender is not in.
    std::function<void(Writer&, int64_t room)> build;
    int replyOp;
    int code;
  };
  const std::string longName(65, 'n');
  // One byte over the limit: 129 where 128 is still taken.
  const std::string longRoomName(lf::rooms::limit::kRoomNameBytes + 1, 'n');
  // The reply depends on what was asked. A refused create answers with kCreateFailed and a refused
  // join by name with kJoinFailed, while the other refusals here come back as kError.
  const std::vector<Case> cases = {
      {"unknown op", [](Writer& w, int64_t) { w.Array(1).Int(77); }, op::kError, code::kUnknownOp},
      {"second hello", [](Writer& w, int64_t) { w.Array(3).Int(op::kHello).Str("v1.0.0").Int(1); }, op::kError, code::kBadShape},
      {"rpc to another room", [](Writer& w, int64_t room) { w.Array(5).Int(op::kRpc).Int(room + 1000).Int(1).Str("GameStart").Array(0); },
       op::kError, code::kNotInThatRoom},
      {"rpc with a nested argument", [](Writer& w, int64_t room) { w.Array(5).Int(op::kRpc).Int(room).Int(1).Str("X").Array(1).Array(0); },
       op::kError, code::kBadShape},
      {"rpc with 17 arguments", [](Writer& w, int64_t room) {
         // The array really holds the 17 values it announces, so the message is well formed and
         // only the number of arguments is at fault.
         w.Array(5).Int(op::kRpc).Int(room).Int(1).Str("X").Array(17);
         for (int i = 0; i < 17; ++i) w.Int(i);
       }, op::kError, code::kBadRequest},
      {"rpc method name of 65 bytes", [&](Writer& w, int64_t room) { w.Array(5).Int(op::kRpc).Int(room).Int(1).Str(longName).Array(0); },
       op::kError, code::kBadRequest},
      {"rpc of the wrong length", [](Writer& w, int64_t room) { w.Array(4).Int(op::kRpc).Int(room).Int(1).Str("X"); }, op::kError,
       code::kBadShape},
      {"event code 300", [](Writer& w, int64_t room) { w.Array(4).Int(op::kEvent).Int(room).Int(300).Str(""); }, op::kError,
       code::kBadShape},
      {"event content a map", [](Writer& w, int64_t room) { w.Array(4).Int(op::kEvent).Int(room).Int(1).Map(0); }, op::kError,
       code::kBadShape},
      {"room name of 129 bytes", [&](Writer& w, int64_t) {
         w.Array(3).Int(op::kJoinOrCreate).Str(longRoomName);
         // These options are valid, which leaves the name as the only reason to refuse the room.
         lf::rooms::WriteRoomOptions(w, TwoPlayerRoom());
       }, op::kCreateFailed, code::kBadRequest},
      {"join by a name of 129 bytes", [&](Writer& w, int64_t) { w.Array(2).Int(op::kJoin).Str(longRoomName); },
       op::kJoinFailed, code::kBadRequest},
      {"unknown room option", [](Writer& w, int64_t) { w.Array(3).Int(op::kJoinOrCreate).Str("x").Map(1).Str("owner").Int(1); },
       op::kCreateFailed, code::kBadRequest},
      {"17 players", [](Writer& w, int64_t) { w.Array(3).Int(op::kJoinOrCreate).Str("x").Map(1).Str("max").Int(17); },
       op::kCreateFailed, code::kBadRequest},
      {"set-open of another room", [](Writer& w, int64_t room) { w.Array(3).Int(op::kSetOpen).Int(room + 1).Bool(false); },
       op::kError, code::kNotInThatRoom},
      {"a message that is not an array", [](Writer& w, int64_t) { w.Int(8); }, op::kError, code::kBadShape},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new pair in a new room for each case, so a late message from one case cannot be taken for
    // the answer to the next.
    auto p = MakePair("r" + std::to_string(n++));
    const uint64_t refusedBefore = server_->Stats().refused;
    Writer w;
    c.build(w, p.room);
    p.a->Send(w);
    auto reply = p.a->Expect(c.replyOp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Int(0), c.code);
    EXPECT_GT(server_->Stats().refused, refusedBefore);
    // If the refused call had been passed on, b would receive it before this one. Its method name
    // is not TurnChange, so Relays would return false.
    EXPECT_TRUE(Relays(p, 1));  // still connected, still in its room
    for (auto& m : p.b->Skipped()) EXPECT_NE(m.op, op::kRpcIn);
  }
}

// A room password is up to 32 code points of any script: 128 bytes of UTF-8
// at most, which the server takes as a room name (and as the "password" prop).
TEST_F(ServerLimits, RoomNamesOfThirtyTwoWideCodePointsAreTaken) {
  Start();
  std::string kana, emoji;
  for (int i = 0; i < 32; ++i) kana += "\u3042";         // 3 bytes each
  for (int i = 0; i < 32; ++i) emoji += "\U0001F680";    // 4 bytes each
  // 32 code points of 4 bytes make 128, exactly the limit. The kana name needs 96 bytes and stays
  // below it.
  ASSERT_EQ(emoji.size(), lf::rooms::limit::kRoomNameBytes);
  for (const std::string& name : {kana, emoji}) {
    auto a = Client(), b = Client();
    lf::rooms::WireRoomOptions o = TwoPlayerRoom();
    // The room is hidden, so the second client can get in only by giving the same name byte for
    // byte.
    o.visible = false;
    o.props.emplace_back("password", name);
    a->JoinOrCreate(name, o);
    ASSERT_TRUE(a->Expect(op::kRoomJoined));
    b->JoinOrCreate(name, o);
    auto joined = b->Expect(op::kRoomJoined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->Str(1), name);
    EXPECT_TRUE(a->Expect(op::kPlayerEntered));
  }
}

TEST_F(ServerLimits, OversizedMessageClosesWith1009AndOtherRoomsCarryOn) {
  Start();
  auto bystanders = MakePair("quiet");
  auto abuser = Client();
  Enter(*abuser, "loud");
  abuser->SendBytes(std::string(4097, '\x90'));
  // 1009 is the WebSocket close code for a message that is too big. The client gets no error reply
  // to wait for, only the close.
  EXPECT_EQ(abuser->WaitClosed(), 1009);
  EXPECT_TRUE(Relays(bystanders, 1));
}

TEST_F(ServerLimits, MessagesThatCannotBeReadCloseTheConnection) {
  Start();
  struct Case { const char* what; std::string bytes; bool binary; int closeCode; };
  Writer early;
  early.Array(1).Int(op::kJoinRandom);
  // The byte strings carry explicit lengths because the truncated one contains a zero byte. Built
  // from the bare literal it would stop there, with 3 bytes instead of 5. Close code 1003 means an
  // unsupported kind of data and 1002 a protocol error.
  const std::vector<Case> cases = {
      {"text frame", "[8]", false, 1003},
      {"not MessagePack", std::string("\x91\xc1", 2), true, 1002},
      {"truncated", std::string("\x92\x08\xda\x00\x10", 5), true, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto x = Client();
    x->SendBytes(c.bytes, c.binary);
    EXPECT_EQ(x->WaitClosed(), c.closeCode);
  }
  RoomsTestClient noHello(server_->Port());
  // The message itself is valid; it is refused only because no hello came before it. The error
  // reply arrives first and the close with 1008, a policy violation, follows.
  noHello.Send(early);
  auto err = noHello.Expect(op::kError);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Int(0), code::kHelloFirst);
  EXPECT_EQ(noHello.WaitClosed(), 1008);
}

TEST_F(ServerLimits, AFloodOverTheRateIsCut) {
  lf::rooms::ServerOptions o;
  o.ratePerSecond = 20;
  // The burst is how many messages may come at once, and the rate is how fast that allowance
  // returns: at 20 a second, one every 50 ms.
  o.rateBurst = 40;
  Start(o);
  auto p = MakePair("r");
  // Many messages in one WebSocket message count one by one.
  Writer w;
  for (int i = 0; i < 100; ++i) w.Array(5).Int(op::kRpc).Int(p.room).Int(1).Str("PlayBlockTapSound").Array(0);
  p.a->Send(w);
  EXPECT_EQ(p.a->WaitClosed(), 1008);
  // The notice that a has left comes after the calls that got through, so by now b has passed over
  // all of them and they can be counted.
  auto left = p.b->Expect(op::kPlayerLeft);
  ASSERT_TRUE(left);
  int relayed = 0;
  for (auto& m : p.b->Skipped()) relayed += m.op == op::kRpcIn;
  // The burst of 40, plus one message of slack for allowance that returns while the batch is being
  // handled.
  EXPECT_LE(relayed, 41);
}

TEST_F(ServerLimits, ASlowReaderIsDroppedInsteadOfGrowingMemory) {
  lf::rooms::ServerOptions o;
  o.ratePerSecond = 0;
  o.bytesPerSecond = 0;  // the sender may send as fast as it likes: the reader is the one tested
  // The limit on data waiting for one client. At about 3 KB a message, some 22 unread messages are
  // enough to pass it.
  o.maxQueueBytes = 64 * 1024;
  Start(o);
  auto p = MakePair("r");  // b never reads from here on
  Writer arg;
  for (int i = 0; i < 3; ++i) arg.Str(std::string(1000, 'x'));  // near the frame cap, within the string limit
  const std::string packed = arg.Take();
  // The system's socket buffers take data for b before the server's own queue grows, and their
  // size varies. The loop therefore sends batches of 200 until the server counts a slow reader,
  // with a deadline so that a failure cannot hang the test.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server_->Stats().slowDisconnects == 0 && std::chrono::steady_clock::now() < deadline)
    for (int i = 0; i < 200; ++i) p.a->Rpc(p.room, 1, "Flood", packed, 3);
  EXPECT_EQ(server_->Stats().slowDisconnects, 1u);
  auto left = p.a->Expect(op::kPlayerLeft, 5s);  // the sender is fine and hears of it
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Int(0), 2);
}

TEST_F(ServerLimits, ASilentConnectionIsClosedAndItsRoomHearsOfIt) {
  lf::rooms::ServerOptions o;
  // Short enough to keep the test quick. The 3 s bound at the end is five times this value, which
  // leaves room for a busy machine.
  o.idleTimeoutMs = 600;
  Start(o);
  auto p = MakePair("r");
  // b stops reading: the server's pings go unanswered, as with a half-open link.
  const auto start = std::chrono::steady_clock::now();
  auto left = p.a->Expect(op::kPlayerLeft, 5s);  // a answers its pings while it waits
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Int(0), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Returns the whole response, status line and headers included, or an empty string if the
// connection fails. The calls block, so it needs a server that closes the connection after
// answering.
std::string HttpGet(uint16_t port, const std::string& path) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  boost::system::error_code ec;
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return "";
  // Connection: close makes the server end the stream after the response, and that end is what
  // stops the read loop.
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  boost::asio::write(s, boost::asio::buffer(req), ec);
  std::string out;
  char buf[4096];
  for (;;) {
    const size_t n = s.read_some(boost::asio::buffer(buf), ec);
    // The bytes are kept before the error is looked at, so data that arrives together with the end
    // of the stream is not lost.
    out.append(buf, n);
    if (ec) break;
  }
  return out;
}

TEST_F(ServerLimits, HealthAndMetricsAnswerPlainHttpOnTheSamePort) {
  Start();
  auto p = MakePair("r");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Relays(p, i));
  const std::string health = HttpGet(server_->Port(), "/healthz");
  EXPECT_NE(health.find("200 OK"), std::string::npos);
  EXPECT_NE(health.find("\r\n\r\nok\n"), std::string::npos);
  const std::string metrics = HttpGet(server_->Port(), "/metrics");
  // The line break in the search text ends the number, so a count of 20 would not match. The
  // request's own socket is not counted: the 2 are the pair's game connections.
  EXPECT_NE(metrics.find("linefront_rooms_connections 2\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("linefront_rooms_rooms 1\n"), std::string::npos);
  EXPECT_NE(metrics.find("# TYPE linefront_rooms_frames_in_total counter"), std::string::npos);
  // The build and the standard process figures, read from this very process.
  EXPECT_NE(metrics.find(std::string("linefront_rooms_build_info{version=\"") + lf::kVersion + "\",openssl=\"OpenSSL "),
            std::string::npos) << metrics;
  // Looks for the name at the start of a line and followed by a space, so the "# TYPE" lines and
  // longer names do not match. The 2 added to the offset skips the line break and that space. A
  // missing figure gives -1, which fails even the checks that allow 0.
  auto figure = [&](const std::string& name) {
    const size_t at = metrics.find("\n" + name + " ");
    return at == std::string::npos ? -1.0 : std::strtod(metrics.c_str() + at + name.size() + 2, nullptr);
  };
  EXPECT_GT(figure("process_resident_memory_bytes"), 1e6);
  EXPECT_GE(figure("process_virtual_memory_bytes"), figure("process_resident_memory_bytes"));
  EXPECT_GE(figure("process_open_fds"), 3);  // at least the listener and the two clients' sockets
  EXPECT_GE(figure("process_max_fds"), figure("process_open_fds"));
  EXPECT_GE(figure("process_cpu_seconds_total"), 0);
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_GT(figure("process_start_time_seconds"), now - 24 * 3600);  // this test's own start
  // The clock is read in whole seconds, so a start time with a fraction may be slightly ahead of
  // it; one second covers that.
  EXPECT_LE(figure("process_start_time_seconds"), now + 1);
  EXPECT_NE(metrics.find("# TYPE process_cpu_seconds_total counter"), std::string::npos);
  // At least 9 frames: two hellos, two joins and the five calls relayed above.
  EXPECT_GE(server_->Stats().framesIn, 2u /*hellos*/ + 2 /*joins*/ + 5);
  EXPECT_NE(HttpGet(server_->Port(), "/nothing").find("404"), std::string::npos);
}

TEST_F(ServerLimits, MetricsOnAnAddressOfTheirOwnAreGoneFromTheGamePort) {
  lf::rooms::ServerOptions o;
  // Asking for a separate address moves /metrics there, while /healthz stays on the game port.
  // Port 0 again lets the system choose, and MetricsPort() tells which it was.
  o.metricsListen = "127.0.0.1:0";
  Start(o);
  ASSERT_NE(server_->MetricsPort(), 0);
  ASSERT_NE(server_->MetricsPort(), server_->Port());
  EXPECT_NE(HttpGet(server_->MetricsPort(), "/metrics").find("linefront_rooms_sockets"), std::string::npos);
  EXPECT_NE(HttpGet(server_->Port(), "/metrics").find("404"), std::string::npos);
  EXPECT_NE(HttpGet(server_->Port(), "/healthz").find("200 OK"), std::string::npos);
  // No game on the metrics address.
  RoomsTestClient c(server_->MetricsPort());
  EXPECT_FALSE(c.Connected());
}

TEST_F(ServerLimits, TheServersRoomCapAndTimeToLiveHold) {
  lf::rooms::ServerOptions o;
  o.maxRooms = 3;
  o.roomTtlMaxMs = 100;
  Start(o);
  std::vector<std::unique_ptr<RoomsTestClient>> cs;
  for (int i = 0; i < 3; ++i) {
    cs.push_back(Client());
    // Each client asks for its room to be kept 300 s after it empties, far beyond the server's own
    // maximum of 100 ms. The request is not refused; the shorter time applies.
    cs.back()->JoinOrCreate("capped-" + std::to_string(i), TwoPlayerRoom(true, 300000));
    EXPECT_TRUE(cs.back()->Expect(op::kRoomJoined));
  }
  auto late = Client();
  late->JoinOrCreate("capped-late", TwoPlayerRoom());
  auto refused = late->Expect(op::kCreateFailed);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Int(0), code::kTooManyRooms);
  // Their creators gone, rooms asked to be kept 300 s are kept 100 ms; then there is room again.
  cs.clear();
  auto keeper = Client();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server_->Stats().rooms > 0 && std::chrono::steady_clock::now() < deadline) keeper->Quiet(20ms);
  EXPECT_EQ(server_->Stats().rooms, 0u);
  keeper->JoinOrCreate("kept", TwoPlayerRoom(true, 300000));
  // A join reply here shows that expired rooms no longer count towards the cap of 3.
  auto j = keeper->Expect(op::kRoomJoined);
  ASSERT_TRUE(j);
}

TEST(ServerListen, LoopbackUnlessRemoteIsAskedFor) {
  struct Case { const char* listen; bool allowRemote; bool starts; };
  // Loopback starts in both address families, while the wildcard address needs allowRemote. A host
  // name is refused even when it is localhost, and so are an address without a port and a port
  // above 65535.
  const Case cases[] = {
      {"127.0.0.1:0", false, true}, {"[::1]:0", false, true},    {"0.0.0.0:0", false, false},
      {"0.0.0.0:0", true, true},    {"localhost:0", false, false}, {"127.0.0.1", false, false},
      {"127.0.0.1:70000", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    lf::rooms::ServerOptions o;
    o.listen = c.listen;
    o.allowRemote = c.allowRemote;
    o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
    // Each server is local to one pass of the loop, so it is destroyed before the next case
    // starts.
    lf::rooms::RoomServer s(o);
    std::string err;
    EXPECT_EQ(s.Start(err), c.starts) << err;
  }
}

// Which sockets are our front door's, and which player its request names.
TEST(TrustedProxies, TheDoorsRangesAndTheLastForwardedAddress) {
  namespace ip = boost::asio::ip;
  lf::rooms::TrustedProxies t;
  std::string why;
  // The /22 range begins at 4 in the third part of the address and spans four values, 4 to 7. That
  // is why a peer with 7 there is inside it and one with 8 is outside.
  ASSERT_TRUE(t.Parse({"10.0.0.10", "192.168.4.0/22", "fd00:1::/64"}, why)) << why;
  struct In { const char* peer; bool trusted; };
  // A socket may report an IPv4 peer in its IPv6-mapped form, and that must match the plain IPv4
  // entry. Loopback belongs to the list only if it is named there.
  for (const In& c : std::initializer_list<In>{{"10.0.0.10", true}, {"10.0.0.11", false}, {"192.168.7.200", true},
                                               {"192.168.8.1", false}, {"::ffff:10.0.0.10", true},
                                               {"fd00:1::99", true}, {"fd00:2::1", false}, {"127.0.0.1", false}})
    EXPECT_EQ(t.Contains(ip::make_address(c.peer)), c.trusted) << c.peer;
  for (const char* bad : {"10.0.0.300", "10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/8x", "door.example"}) {
    lf::rooms::TrustedProxies u;
    // One bad entry refuses the whole list, and the valid entry before it is not kept: the object
    // stays empty instead of half filled.
    EXPECT_FALSE(u.Parse({"10.0.0.1", bad}, why)) << bad;
    EXPECT_TRUE(u.Empty()) << bad;
  }

  struct Fwd { std::vector<std::string_view> fields; const char* client; };
  // Only the last entry of the last field counts; whatever stands before it is ignored. If that
  // entry is empty, a word or carries a port, the result is no address, with no step back to an
  // earlier valid one. Surrounding spaces and IPv6 brackets are dropped, and a mapped IPv4 address
  // comes back in its plain form.
  for (const Fwd& c : std::initializer_list<Fwd>{
           {{"203.0.113.5"}, "203.0.113.5"},
           {{"1.2.3.4, 203.0.113.5"}, "203.0.113.5"},
           {{"1.2.3.4", " 203.0.113.5 "}, "203.0.113.5"},
           {{"2001:db8::7"}, "2001:db8::7"},
           {{"[2001:db8::7]"}, "2001:db8::7"},
           {{"::ffff:203.0.113.5"}, "203.0.113.5"},
           {{}, nullptr},
           {{""}, nullptr},
           {{"203.0.113.5, "}, nullptr},
           {{"203.0.113.5", "unknown"}, nullptr},
           {{"203.0.113.5:4711"}, nullptr},
       }) {
    const auto got = lf::rooms::TrustedProxies::Forwarded(c.fields, why);
    if (c.client) {
      ASSERT_TRUE(got) << c.client << ": " << why;
      EXPECT_EQ(got->to_string(), c.client);
    } else {
      // One case has no fields at all, so the message must not call back() on an empty vector.
      EXPECT_FALSE(got) << (c.fields.empty() ? "(none)" : c.fields.back());
    }
  }
}

}  // namespace
}  // namespace lf::test
