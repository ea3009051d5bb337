// The game's room-service client reading what a server sends: every reply and
// relay of the protocol with fuzzed fields, raw and truncated MessagePack,
// batches, text frames, a server that closes or vanishes, interleaved with
// the game's own operations (join, leave, calls, events), and floods of up to
// 20,000 messages in one frame that would each grow what the client keeps.
// The client must never crash or hang, must hand the game only decoded values
// (a grid always 8 x 8, never its raw bytes), must deliver calls only while in
// a room, must keep no more players than a room holds nor rooms than a list
// has, and must log a flood in a few lines, not a line a message.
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

// The sequence number a room message carries (the client speaks version 3):
// mostly the next one, sometimes one had already, one that skips, or 0.
struct Numbering {
  int64_t seq = 0;
  int64_t Next(lf::FuzzInput& in) {
    const uint8_t b = in.Byte();
    if (b < 224) return ++seq;
    if (b < 240) return seq;
    if (b < 248) return seq += 2;
    return 0;
  }
};

// A room-joined that puts this copy (actor `self`) in a room, as version 3 writes it.
void RoomJoined(Writer& w, lf::FuzzInput& in) {
  const int64_t self = 1 + in.Byte() % 3;
  const uint32_t n = in.Byte() % 5;
  // The input is read in the order the fields are written.
  lf::proto::RoomJoined j;
  j.roomId = SmallInt(in);
  const std::string name = in.String(70);
  j.name = name;
  j.self = self;
  j.master = in.Bool() ? self : SmallInt(in);
  j.actors.push_back(static_cast<int32_t>(self));
  for (uint32_t i = 0; i < n; ++i) j.actors.push_back(static_cast<int32_t>(SmallInt(in)));
  j.open = in.Bool();
  j.visible = in.Bool();
  j.maxPlayers = in.Byte() % 20;
  j.playersInRooms = SmallInt(in);
  const std::string token(48, 'a');
  j.token = token;
  j.graceMs = 30000;
  j.Encode(w, true);
}

// Many messages of one kind in one batch (under the client's 1 MiB a frame).
std::string Flood(lf::FuzzInput& in, Numbering& num) {
  const int kind = in.Byte() % 8;
  const int n = 1 + in.U16() % 20000;
  const int64_t first = SmallInt(in);
  std::string batch;
  Writer w;
  for (int i = 0; i < n; ++i) {
    w.Clear();
    switch (kind) {
      case 0: w.Array(3).Int(op::kPlayerEntered).Int(++num.seq).Int(first + i); break;
      case 1: w.Array(4).Int(op::kPlayerLeft).Int(++num.seq).Int(first + i).Int(1); break;
      case 2: w.Array(4).Int(op::kPlayerAway).Int(++num.seq).Int(first + i).Int(30000); break;
      case 3: w.Array(3).Int(op::kPlayerBack).Int(++num.seq).Int(first + i); break;
      case 4: w.Array(1).Int(op::kLobbyJoined); break;
      case 5: w.Array(3).Int(op::kJoinRandomFailed).Int(code::kNoMatchFound).Str(""); break;
      case 6: w.Array(2).Int(op::kAckIn).Int(first + i); break;
      default:  // one list of more rooms than a server lists
        w.Array(3).Int(op::kRoomList).Int(n).Array(static_cast<uint32_t>(n));
        for (int j = 0; j < n; ++j) w.Array(4).Str("r" + std::to_string(j)).Bool(true).Int(1).Int(2);
        return w.Take();
    }
    batch += w.Bytes();
  }
  return batch;
}

std::string ServerMessage(lf::FuzzInput& in, Numbering& num) {
  Writer w;
  switch (in.Byte() % 17) {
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
    case 3: w.Array(3).Int(op::kPlayerEntered).Int(num.Next(in)).Int(SmallInt(in)); break;
    case 4: w.Array(4).Int(op::kPlayerLeft).Int(num.Next(in)).Int(SmallInt(in)).Int(SmallInt(in)); break;
    case 5: w.Array(3).Int(op::kJoinRandomFailed + in.Byte() % 3).Int(code::kNoMatchFound - in.Byte() % 2 * 758).Str(in.String(40)); break;
    case 6: {
      const uint32_t n = in.Byte() % 18;
      w.Array(6).Int(op::kRpcIn).Int(num.Next(in)).Int(SmallInt(in)).Int(SmallInt(in));
      w.Str(in.Bool() ? "UpdateBlock" : in.String(70)).Array(n);
      for (uint32_t i = 0; i < n; ++i) Scalar(w, in);
      break;
    }
    case 7:
      w.Array(5).Int(op::kEventIn).Int(num.Next(in)).Int(SmallInt(in)).Int(in.Byte() < 250 ? in.Byte() % 4 : SmallInt(in) * 100);
      Scalar(w, in);
      break;
    case 8: w.Array(4).Int(op::kRoomState).Int(num.Next(in)).Bool(in.Bool()).Bool(in.Bool()); break;
    case 9: w.Array(3).Int(op::kError).Int(SmallInt(in)).Str(in.String(40)); break;
    case 10: {  // a known op with the wrong number of fields
      const uint32_t n = in.Byte() % 12;
      w.Array(n).Int(101 + in.Byte() % 17);
      for (uint32_t i = 1; i < n; ++i) Scalar(w, in);
      break;
    }
    case 11: RoomJoined(w, in); break;
    case 12: w.Array(4).Int(op::kPlayerAway).Int(num.Next(in)).Int(SmallInt(in)).Int(SmallInt(in)); break;
    case 13: w.Array(3).Int(op::kPlayerBack).Int(num.Next(in)).Int(SmallInt(in)); break;
    case 14: w.Array(2).Int(op::kAckIn).Int(SmallInt(in)); break;
    case 15:  // the seat's node: nobody listens at port 9, so a resume there fails
      w.Array(2).Int(op::kSeatNode).Str(in.Bool() ? std::string("ws://127.0.0.1:9/node/n1") : in.String(70));
      break;
    default: w.Array(1).Int(static_cast<int8_t>(in.Byte())); break;
  }
  std::string bytes = w.Take();
  if (in.Byte() == 0xEE && !bytes.empty()) bytes.resize(in.U16() % bytes.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lf::FuzzInput in(data, size);
  lf::Log log("fuzz", std::getenv("LF_FUZZ_LOG") != nullptr);
  lf::FakeRoomsServer server;
  lf::NetOptions o;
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

  Numbering num;
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const size_t linesBefore = log.Lines().size();
    bool flood = false;
    switch (in.Byte() % 11) {
      case 0: server.Send(in.Bytes(in.U16() % 5000), in.Byte() != 0x54); break;
      case 1: {
        std::string batch;
        const int n = 1 + in.Byte() % 6;
        for (int i = 0; i < n; ++i) batch += ServerMessage(in, num);
        server.Send(batch);
        break;
      }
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
        if (in.Byte() == 0x42) server.Drop();
        else if (in.Byte() == 0x43) server.Close();
        break;
      case 8:
        server.Send(Flood(in, num));
        flood = true;
        break;
      default: server.Send(ServerMessage(in, num)); break;
    }
    pump(4);
    // A poll logs each kind of nonsense once; a few lines more for what did happen.
    if (flood && log.Lines().size() >= linesBefore) LF_FUZZ_CHECK(log.Lines().size() - linesBefore <= 64);
    LF_FUZZ_CHECK(rooms->PlayerList().size() <= static_cast<size_t>(limit::kMaxPlayers));
    if (auto room = rooms->CurrentRoom(); room && room->maxPlayers > 0)
      LF_FUZZ_CHECK(rooms->PlayerList().size() <= static_cast<size_t>(room->maxPlayers));
    LF_FUZZ_CHECK(rooms->RoomList().size() <= limit::kListedRooms);
    if (rooms->InRoom()) {
      LF_FUZZ_CHECK(rooms->CurrentRoom().has_value());
    } else {
      LF_FUZZ_CHECK(rooms->PlayerList().empty() && !rooms->IsMasterClient());
    }
    if (!rooms->IsConnected()) LF_FUZZ_CHECK(!rooms->InRoom());
  }
  rooms->Disconnect();
  pump(4);
  LF_FUZZ_CHECK(!rooms->InRoom() && !rooms->IsConnected());
  rooms->RemoveListener(&watch);
  rooms.reset();
  return 0;
}
