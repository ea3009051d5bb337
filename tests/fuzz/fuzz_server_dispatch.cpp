// The room server's message handling, fed by several connections at once:
// hello, matchmaking, leaving, room flags, remote calls and events (to the
// client's own room, to another room, with forged fields), raw and truncated
// MessagePack, batches, floods past the rate limit, stalled readers, dropped
// connections and time passing. Every reply must be one a client can read,
// relays must come only from the receiver's room under the sender's real
// number, and once everyone is gone nothing may be left behind.
#include <cstdint>
#include <string>
#include <vector>

#include "server/Protocol.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/RoomsHarness.h"

namespace {

using namespace lf::rooms;

const char* const kNames[] = {"room-a", "room-b", "secret", "r"};
const char* const kVersions[] = {"v1.0.0", "v2", ""};
const char* const kMethods[] = {"UpdateBlock", "TurnChange", "GameEnd", "x"};
const char* const kOptionKeys[] = {"max", "visible", "open", "ttl", "props", "bogus"};

std::string Name(lf::FuzzInput& in) {
  const uint8_t b = in.Byte();
  if (b < 200) return kNames[b % 4];
  return in.String(80);
}

void Scalar(Writer& w, lf::FuzzInput& in) {
  switch (in.Byte() % 9) {
    case 0: w.Nil(); break;
    case 1: w.Bool(in.Bool()); break;
    case 2: w.Int(static_cast<int32_t>(in.U32())); break;
    case 3: w.Int(static_cast<int64_t>(static_cast<uint64_t>(in.U32()) << 32 | in.U32())); break;
    case 4: w.Str(in.String(255)); break;
    case 5: w.Str(std::string(in.U16() % 1100, 'n')); break;  // near the string limit
    case 6: {
      const size_t n = in.Byte() % 2 ? 256 : in.U16() % 1100;  // a grid, or near the payload limit
      w.Ext(67, std::string(n, static_cast<char>(in.Byte())));
      break;
    }
    case 7: w.Array(1).Int(1); break;  // not a scalar: refused
    default: w.Raw("\xcb\x3f\xf0\x00\x00\x00\x00\x00\x00", 9); break;  // a double
  }
}

void Options(Writer& w, lf::FuzzInput& in) {
  const uint32_t n = in.Byte() % 7;
  w.Map(n);
  for (uint32_t i = 0; i < n; ++i) {
    const char* key = kOptionKeys[in.Byte() % 6];
    w.Str(key);
    const uint8_t t = in.Byte() % 4;
    if (t == 0) w.Int(static_cast<int>(in.Byte()) - 8);
    else if (t == 1) w.Bool(in.Bool());
    else if (t == 2) w.Int(static_cast<int32_t>(in.U32()) % 400000);
    else {
      const uint32_t m = in.Byte() % 10;
      w.Map(m);
      for (uint32_t j = 0; j < m; ++j) w.Str(in.String(40)).Str(in.String(140));
    }
  }
}

// A room id: the sender's own, another connection's, or any number.
int64_t RoomOf(RoomsWorld& world, FuzzSession& s, lf::FuzzInput& in) {
  const uint8_t b = in.Byte();
  if (b < 160) return s.roomId;
  if (b < 230) return world.At(b).roomId;
  return static_cast<int32_t>(in.U32());
}

std::string Message(RoomsWorld& world, FuzzSession& s, lf::FuzzInput& in) {
  Writer w;
  switch (in.Byte() % 10) {
    case 0: {
      const uint8_t b = in.Byte();
      // Protocol 1 sessions and an unknown protocol (refused); the reply checks
      // read protocol 1, and resuming sessions have tests of their own.
      const std::string version = b < 240 ? std::string(kVersions[b % 3]) : std::string(in.String(40).c_str());
      lf::proto::Hello{version, b % 17 == 0 ? 7 : kProtocolVersion}.Encode(w);
      break;
    }
    case 1: lf::proto::JoinRandom{}.Encode(w); break;
    case 2: w.Array(3).Int(op::kJoinOrCreate).Str(Name(in)); Options(w, in); break;  // options out of their limits too
    case 3: {
      const std::string name = Name(in);
      lf::proto::Join{name}.Encode(w);
      break;
    }
    case 4: lf::proto::Leave{}.Encode(w); break;
    case 5: {
      // The input is read in the order the fields are written.
      lf::proto::SetFlag f;
      f.op = in.Bool() ? op::kSetOpen : op::kSetVisible;
      f.roomId = RoomOf(world, s, in);
      f.flag = in.Bool();
      f.Encode(w);
      break;
    }
    case 6: {
      lf::proto::Rpc call;
      call.roomId = RoomOf(world, s, in);
      call.viewId = in.Byte() % 3;
      call.method = kMethods[in.Byte() % 4];
      call.argCount = in.Byte() % 20;  // past the limit too
      Writer args;
      for (uint32_t i = 0; i < call.argCount; ++i) Scalar(args, in);
      call.args = args.Bytes();
      call.Encode(w, false);
      break;
    }
    case 7: {
      const uint8_t c = in.Byte();
      lf::proto::Event e;
      e.roomId = RoomOf(world, s, in);
      e.code = c < 250 ? c % 4 : static_cast<int32_t>(in.U32());
      Writer content;
      Scalar(content, in);
      e.content = content.Bytes();
      e.Encode(w, false);
      break;
    }
    case 8: {  // a wrong field count or an unknown operation
      const uint32_t n = in.Byte() % 6;
      w.Array(n);
      for (uint32_t i = 0; i < n; ++i) Scalar(w, in);
      break;
    }
    default: w.Array(2).Int(static_cast<int8_t>(in.Byte())).Int(in.Byte()); break;
  }
  std::string bytes = w.Take();
  // Sometimes cut short: a message truncated mid-value.
  if (in.Byte() == 0xEE && !bytes.empty()) bytes.resize(in.U16() % bytes.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lf::FuzzInput in(data, size);
  ServerOptions o;
  // No refill during one input: the burst alone decides when a flood is cut.
  o.ratePerSecond = 1e-9;
  o.rateBurst = 8 + in.Byte();
  o.maxQueueBytes = 2048 + 64 * static_cast<size_t>(in.Byte());
  RoomsWorld world(o);
  const int first = 1 + in.Byte() % 4;
  for (int i = 0; i < first; ++i) world.Connect();

  for (int step = 0; step < 256 && !in.Empty(); ++step) {
    FuzzSession& s = world.At(in.Byte());
    switch (in.Byte() % 8) {
      case 0: world.Deliver(s, in.Bytes(in.U16() % 5000)); break;  // raw bytes
      case 1: {  // several messages in one WebSocket message
        std::string batch;
        const int n = 1 + in.Byte() % 8;
        for (int i = 0; i < n; ++i) batch += Message(world, s, in);
        world.Deliver(s, batch);
        break;
      }
      case 2: s.Drop(); break;
      case 3:
        if (world.Count() < 8) world.Connect();
        break;
      case 4: world.Tick(std::chrono::milliseconds(in.U16() * 8)); break;
      case 5: s.Stall(in.Bool()); break;
      default: world.Deliver(s, Message(world, s, in)); break;
    }
    world.Settle();
  }
  world.Finish();
  return 0;
}
