// The game's room-service client reading what a server sends: every reply and
// relay of the protocol with fuzzed fields, raw and truncated MessagePack,
// batches, text frames, a server that closes or vanishes, interleaved with
// the game's own operations (join, leave, calls, events). The client must
// never crash or hang, must hand the game only decoded values (a grid always
// 8 x 8, never its raw bytes), and must deliver calls only while in a room.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/BlockSerializer.h"
#include "platform/Log.h"
#include "platform/RoomService.h"
#include "platform/net/NetRoomService.h"
#include "server/Protocol.h"
#include "tests/fuzz/support/FakeRoomsServer.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace {

using namespace lf::rooms;

struct Watch : lf::RoomListener {
  lf::RoomService* rooms = nullptr;
  int joined = 0, disconnected = 0;
  void OnJoinedRoom() override { ++joined; }
  void OnDisconnected(const std::string&) override { ++disconnected; }
};

// Runs on each argument and event content the client hands over. A Custom still carrying the
// grid's type code would be bytes that failed to decode, so it counts as a failure.
void CheckValue(const lf::Value& v) {
  if (const auto* g = std::get_if<lf::IntGrid>(&v)) {
    LF_FUZZ_CHECK(g->size() == 8);
    for (const auto& row : *g) LF_FUZZ_CHECK(row.size() == 8);
  }
  // A grid is handed over decoded or not at all.
  if (const auto* c = std::get_if<lf::Custom>(&v)) LF_FUZZ_CHECK(c->code != BlockSerializer::kTypeCode);
}

// Writes exactly one MessagePack value in each case (case 6 is an array holding its one element),
// so a caller that announces n elements and calls this n times keeps its array header true.
void Scalar(Writer& w, lf::FuzzInput& in) {
  switch (in.Byte() % 8) {
    case 0: w.Nil(); break;
    case 1: w.Bool(in.Bool()); break;
    case 2: w.Int(static_cast<int32_t>(in.U32())); break;
    // An input of 1 becomes 2147483648, one past INT32_MAX. The largest input gives 2^63 - 2^31,
    // which still fits int64.
    case 3: w.Int(static_cast<int64_t>(in.U32()) << 31); break;  // beyond int32
    case 4: w.Str(in.String(255)); break;
    case 5: {
      const uint8_t b = in.Byte();
      // Half the bytes give the full 256; 128 and 192 give 255, one short; the others give 0 to
      // 599.
      const size_t n = b < 128 ? 256 : b % 64 == 0 ? 255 : in.U16() % 600;
      w.Ext(b % 5 == 0 ? static_cast<int8_t>(in.Byte()) : 67, std::string(n, static_cast<char>(in.Byte())));
      break;
    }
    case 6: w.Array(1).Nil(); break;
    default: w.Raw("\xca\x3f\x80\x00\x00", 5); break;
  }
}

// Bytes below 200 give 0 to 4, so ids and counts often match one another; the other 56 values draw
// an int32 that may be negative or huge.
int64_t SmallInt(lf::FuzzInput& in) {
  const uint8_t b = in.Byte();
  if (b < 200) return b % 5;
  return static_cast<int32_t>(in.U32());
}

std::string ServerMessage(lf::FuzzInput& in) {
  Writer w;
  switch (in.Byte() % 12) {
    case 0: w.Array(1).Int(op::kLobbyJoined); break;
    case 1: {
      const uint32_t n = in.Byte() % 5;
      w.Array(3).Int(op::kRoomList).Int(SmallInt(in)).Array(n);
      for (uint32_t i = 0; i < n; ++i) w.Array(4).Str(in.String(70)).Bool(in.Bool()).Int(SmallInt(in)).Int(SmallInt(in));
      break;
    }
    case 2: {
      const uint32_t n = in.Byte() % 5;
      w.Array(10).Int(op::kRoomJoined).Int(SmallInt(in)).Str(in.String(70)).Int(SmallInt(in)).Int(SmallInt(in)).Array(n);
      for (uint32_t i = 0; i < n; ++i) w.Int(SmallInt(in));
      w.Bool(in.Bool()).Bool(in.Bool()).Int(SmallInt(in)).Int(SmallInt(in));
      break;
    }
    case 3: w.Array(2).Int(op::kPlayerEntered).Int(SmallInt(in)); break;
    case 4: w.Array(3).Int(op::kPlayerLeft).Int(SmallInt(in)).Int(SmallInt(in)); break;
    // Picks one of three consecutive ops, and either kNoMatchFound or the code 758 below it.
    case 5: w.Array(3).Int(op::kJoinRandomFailed + in.Byte() % 3).Int(code::kNoMatchFound - in.Byte() % 2 * 758).Str(in.String(40)); break;
    case 6: {
      const uint32_t n = in.Byte() % 18;
      w.Array(5).Int(op::kRpcIn).Int(SmallInt(in)).Int(SmallInt(in)).Str(in.Bool() ? "UpdateBlock" : in.String(70)).Array(n);
      for (uint32_t i = 0; i < n; ++i) Scalar(w, in);
      break;
    }
    // The first byte only decides, a second one gives the code: 0 to 3, or rarely a multiple of
    // 100 that may not fit the uint8_t the event handler receives.
    case 7: w.Array(4).Int(op::kEventIn).Int(SmallInt(in)).Int(in.Byte() < 250 ? in.Byte() % 4 : SmallInt(in) * 100); Scalar(w, in); break;
    case 8: w.Array(3).Int(op::kRoomState).Bool(in.Bool()).Bool(in.Bool()); break;
    case 9: w.Array(3).Int(op::kError).Int(SmallInt(in)).Str(in.String(40)); break;
    case 10: {  // a known op with the wrong number of fields
      const uint32_t n = in.Byte() % 12;
      // With n = 0 the array is empty and the op trails behind it as a stray value; with n = 1 the
      // op stands without fields.
      w.Array(n).Int(101 + in.Byte() % 13);
      for (uint32_t i = 1; i < n; ++i) Scalar(w, in);
      break;
    }
    default: w.Array(1).Int(static_cast<int8_t>(in.Byte())); break;
  }
  std::string bytes = w.Take();
  // The cut is strictly shorter and may leave nothing: 10 bytes and a draw of 23 keep 3. The empty
  // test prevents a modulo by zero.
  if (in.Byte() == 0xEE && !bytes.empty()) bytes.resize(in.U16() % bytes.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lf::FuzzInput in(data, size);
  lf::Log log("fuzz", std::getenv("LF_FUZZ_LOG") != nullptr);
  lf::FakeRoomsServer server;
  lf::NetOptions o;
  // The server has to be constructed first, because its port goes into the address.
  o.server = "ws://127.0.0.1:" + std::to_string(server.Port());
  o.hostWhenRefused = false;
  o.connectTimeoutMs = 2000;
  auto rooms = lf::MakeNetRoomService(o, log);
  Watch watch;
  rooms->AddListener(&watch);
  // The game's own grid codec, as the match registers it.
  lf::TypeCodec codec;
  codec.encode = [](const lf::Value& v, std::vector<uint8_t>& out) {
    const auto* g = std::get_if<lf::IntGrid>(&v);
    return g && BlockSerializer::Serialize(*g, out);
  };
  // The output is assigned only after a successful decode, so a refused payload leaves it as it
  // was.
  codec.decode = [](const std::vector<uint8_t>& bytes, lf::Value& out) {
    BoardGrid g;
    if (!BlockSerializer::Deserialize(bytes, g)) return false;
    out = std::move(g);
    return true;
  };
  rooms->RegisterType(BlockSerializer::kTypeCode, codec);
  rooms->AddRpcTarget(1, [&](const std::string&, const lf::Args& args, int) {
    LF_FUZZ_CHECK(rooms->InRoom());
    for (const auto& a : args) CheckValue(a);
  });
  rooms->AddEventHandler([&](uint8_t, const lf::Value& content, int) {
    LF_FUZZ_CHECK(rooms->InRoom());
    CheckValue(content);
  });

  // Server and client take turns on this thread, so what the client sends in one round is read by
  // the server in the next at the earliest.
  auto pump = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      server.Poll();
      rooms->Poll();
    }
  };
  rooms->Connect("v1.0.0");
  // The address is resolved on asio's own thread: poll until the hello is in, within a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (server.Received().empty() && !server.Closed() && std::chrono::steady_clock::now() < deadline) pump(1);
  if (server.Received().empty()) return 0;  // the machine could not connect; nothing to learn

  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    switch (in.Byte() % 10) {
      case 0: server.Send(in.Bytes(in.U16() % 5000), in.Byte() != 0x54); break;
      case 1: {
        std::string batch;
        const int n = 1 + in.Byte() % 6;
        // Messages are joined without separators, since MessagePack values mark their own ends. A
        // truncated one makes the reader take the start of the next as its missing part.
        for (int i = 0; i < n; ++i) batch += ServerMessage(in);
        server.Send(batch);
        break;
      }
      // The game's operations are issued whatever the state, so a join may come while already in a
      // room or after the connection is lost.
      case 2: rooms->JoinRandomRoom(); break;
      case 3: rooms->JoinOrCreateRoom(in.String(70), lf::RoomOptions{}); break;
      case 4: rooms->LeaveRoom(); break;
      case 5: {
        BoardGrid g = Common::MakeGrid(in.Byte() % 3);
        rooms->Rpc(1, in.Bool() ? "UpdateBlock" : in.String(70), {g, static_cast<int32_t>(in.Byte())});
        break;
      }
      case 6: rooms->RaiseEvent(in.Byte(), in.String(255)); break;
      case 7:
        // Each ending needs its own exact byte, so most picks of this case do nothing and the
        // connection lasts for later steps.
        if (in.Byte() == 0x42) server.Drop();
        else if (in.Byte() == 0x43) server.Close();
        break;
      default: server.Send(ServerMessage(in)); break;
    }
    // Gives the operation and any replies four rounds before the state is compared.
    pump(4);
    if (rooms->InRoom()) {
      LF_FUZZ_CHECK(rooms->CurrentRoom().has_value());
    } else {
      // Outside a room nothing of the last one may linger: no players and no master role.
      LF_FUZZ_CHECK(rooms->PlayerList().empty() && !rooms->IsMasterClient());
    }
    if (!rooms->IsConnected()) LF_FUZZ_CHECK(!rooms->InRoom());
  }
  rooms->Disconnect();
  pump(4);
  // Must hold even when the server closed or vanished earlier in the run.
  LF_FUZZ_CHECK(!rooms->InRoom() && !rooms->IsConnected());
  // The listener was declared after the service and would be destroyed before it at scope exit, so
  // it is detached and the service ended first.
  rooms->RemoveListener(&watch);
  rooms.reset();
  return 0;
}
