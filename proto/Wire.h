// The room service's wire format at its lowest level (docs/protocol.md is
// the reference): every WebSocket binary message carries one or more
// MessagePack arrays back to back, each [op, fields...]. The op codes, the
// failure codes, the limits, a bounded reader and a writer; the messages
// themselves are in proto/Messages.h, the grid in proto/Grid.h. Shared by the
// server, the game's client (desktop and browser), the fuzz targets, the tests
// and the load generators; it depends on msgpack-cxx and nothing of ours.
//
//   Writer w;  w.Array(3).Int(op::kJoin).Str(name) ...;   // packs with msgpack-cxx
//   Reader r(data, size);  uint32_t n; int64_t op;
//   while (!r.AtEnd()) { if (!r.ArrayHeader(n) || !r.Int(op)) break; ... }
//
// The reader is bounded and never throws: every call returns false on a type
// mismatch or a truncated input, and the reader then stays failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lf::proto {

inline constexpr int kProtocolVersion = 1;
// A client that says this version in hello is numbered (every room message
// both ways carries a sequence number), gets a resume token with its seat and
// may take the seat back after a dropped connection. Version 1 is spoken as
// before.
inline constexpr int kResumeProtocolVersion = 2;
// A resume token: 16 hex digits of the seat, then 32 of its secret.
inline constexpr size_t kTokenChars = 48;
// Version 2 and a client that follows a move: a room that lives on another
// node of the cluster is reached by reconnecting there with a seat
// reservation (op 117, then op 12 on the new connection).
inline constexpr int kMoveProtocolVersion = 3;
// Version 3 and a client that takes a new token with every resume (a
// seventh field of op 113): the token it resumed with is spent.
inline constexpr int kRotateProtocolVersion = 4;
// A seat reservation: 32 hex digits, 128 random bits.
inline constexpr size_t kReservationChars = 32;

// Operation codes. Client to server:
namespace op {
inline constexpr int kHello = 1;         // [1, gameVersion, protocolVersion]
inline constexpr int kJoinRandom = 2;    // [2]
inline constexpr int kJoinOrCreate = 3;  // [3, name, {options}]
inline constexpr int kJoin = 4;          // [4, name]
inline constexpr int kLeave = 5;         // [5]
inline constexpr int kSetOpen = 6;       // [6, roomId, bool]
inline constexpr int kSetVisible = 7;    // [7, roomId, bool]
inline constexpr int kRpc = 8;           // [8, roomId, viewId, method, [args]]
inline constexpr int kEvent = 9;         // [9, roomId, code, content]
// Version 2 only (ops 8 and 9 then carry their sequence number after roomId):
inline constexpr int kResume = 10;       // [10, roomId, token, lastSeqReceived]
inline constexpr int kAck = 11;          // [11, lastSeqReceived]
// Version 3 only:
inline constexpr int kClaim = 12;        // [12, reservation]
// Server to client:
inline constexpr int kLobbyJoined = 101;       // [101]
inline constexpr int kRoomList = 102;          // [102, playersInRooms, [[name, open, count, max], ...]]
inline constexpr int kRoomJoined = 103;        // [103, roomId, name, self, master, [actors], open, visible, max, playersInRooms]
inline constexpr int kPlayerEntered = 104;     // [104, actor]
inline constexpr int kPlayerLeft = 105;        // [105, actor, master]
inline constexpr int kJoinRandomFailed = 106;  // [106, code, message]
inline constexpr int kCreateFailed = 107;      // [107, code, message]
inline constexpr int kJoinFailed = 108;        // [108, code, message]
inline constexpr int kRpcIn = 109;             // [109, sender, viewId, method, [args]]
inline constexpr int kEventIn = 110;           // [110, sender, code, content]
inline constexpr int kRoomState = 111;         // [111, open, visible]
inline constexpr int kError = 112;             // [112, code, message]
// Version 2 only (ops 104, 105, 109, 110, 111, 115 and 116 then carry their
// sequence number right after the op; 103 ends with [token, graceMs]):
inline constexpr int kResumed = 113;           // [113, roomId, self, master, [actors], lastSeqReceived]
inline constexpr int kAckIn = 114;             // [114, lastSeqReceived]
inline constexpr int kPlayerAway = 115;        // [115, seq, actor, graceMs]
inline constexpr int kPlayerBack = 116;        // [116, seq, actor]
// Version 3 only:
inline constexpr int kMoveTo = 117;            // [117, url, reservation, ttlMs]
// Right after room-joined, with several nodes: where the seat is held, for a resume.
inline constexpr int kSeatNode = 118;          // [118, url]
}  // namespace op

// Failure codes carried by the failure replies and kError.
namespace code {
inline constexpr int kNoMatchFound = 32760;
inline constexpr int kNotConnected = 32001;  // client side only: no connection
inline constexpr int kAlreadyInRoom = 32002;
inline constexpr int kBadRequest = 32003;    // a field out of its limits
inline constexpr int kRoomFull = 32004;
inline constexpr int kRoomClosed = 32005;
inline constexpr int kRoomMissing = 32006;
inline constexpr int kNotInThatRoom = 32007;
inline constexpr int kBadShape = 32008;      // wrong field count or type
inline constexpr int kUnknownOp = 32009;
inline constexpr int kHelloFirst = 32010;
inline constexpr int kRateLimited = 32011;   // also: joins by name refused unseen after too many failures
inline constexpr int kNotMaster = 32012;     // set-open/visible from a member that is not the room's master
inline constexpr int kTooManyRooms = 32013;  // the creator's, its address's or the server's room cap is reached
inline constexpr int kIllegalCall = 32014;   // the referee dropped a game call the rules do not allow
inline constexpr int kRemoved = 32015;       // the referee removed the member for illegal game calls
inline constexpr int kResumeRefused = 32016;  // no seat held for that token in that room
inline constexpr int kSeqOutOfRange = 32017;  // a sequence number that was never sent, or skips ahead
inline constexpr int kJoinPending = 32018;    // a join is already on its way (cluster: waiting for the directory)
inline constexpr int kDirectoryDown = 32019;  // the shared directory cannot be reached: no matchmaking for now
inline constexpr int kCannotFollow = 32020;   // the room lives on another node and this client cannot move there
}  // namespace code

// Limits the server enforces (the client keeps to them too).
namespace limit {
inline constexpr size_t kFrameBytes = 4096;      // one client message; more closes with 1009
inline constexpr size_t kVersionBytes = 32;
inline constexpr size_t kRoomNameBytes = 128;   // a password room's name: 32 code points of up to 4 bytes
inline constexpr size_t kMethodBytes = 64;
inline constexpr size_t kArgs = 16;
inline constexpr size_t kStringBytes = 1024;     // a string argument or event content
inline constexpr size_t kExtBytes = 1024;        // a custom-type payload
inline constexpr size_t kProps = 8;
inline constexpr size_t kPropKeyBytes = 32;
inline constexpr size_t kPropValueBytes = 128;
inline constexpr int kMaxPlayers = 16;
inline constexpr int kMaxTtlMs = 300000;
inline constexpr size_t kListedRooms = 100;      // entries of one room list
}  // namespace limit

// WebSocket close codes we send.
namespace close_code {
inline constexpr uint16_t kGoingAway = 1001;
inline constexpr uint16_t kProtocolError = 1002;
inline constexpr uint16_t kPolicy = 1008;
inline constexpr uint16_t kTooBig = 1009;
inline constexpr uint16_t kResumeRefused = 4001;  // the seat is not (or no longer) held for this token
inline constexpr uint16_t kSeqOutOfRange = 4002;
inline constexpr uint16_t kSeatLost = 4003;       // more went unacknowledged than the server keeps
inline constexpr uint16_t kTryAgainLater = 1013;  // the shared directory cannot be reached
}  // namespace close_code

// A packed message or batch, shared by every session it is sent to.
using Frame = std::shared_ptr<const std::string>;

// MessagePack value kinds as the reader sees them.
enum class Kind { Nil, Bool, Int, Float, Str, Bin, Ext, Array, Map, Invalid, End };

class Reader {
 public:
  Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), n_(size) {}

  bool AtEnd() const { return off_ >= n_; }
  bool Failed() const { return failed_; }
  size_t Offset() const { return off_; }
  const uint8_t* Data() const { return p_; }
  Kind Peek() const;

  bool ArrayHeader(uint32_t& count);
  bool MapHeader(uint32_t& count);
  bool Nil();
  bool Bool(bool& v);
  bool Int(int64_t& v);  // any integer that fits in int64
  bool Int32(int32_t& v);
  bool Str(std::string_view& v);
  bool Ext(int8_t& type, std::string_view& payload);
  // Skips one whole value; nested containers deeper than maxDepth fail.
  bool Skip(int maxDepth = 4);

 private:
  bool Need(size_t k);
  bool Fail() { failed_ = true; return false; }
  uint64_t Be(size_t k);  // reads k big-endian bytes (after Need)

  const uint8_t* p_;
  size_t n_;
  size_t off_ = 0;
  bool failed_ = false;
};

// Packs messages with msgpack-cxx into a string.
class Writer {
 public:
  explicit Writer(size_t reserve = 64);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& Array(uint32_t n);
  Writer& Map(uint32_t n);
  Writer& Nil();
  Writer& Bool(bool v);
  Writer& Int(int64_t v);
  Writer& Str(std::string_view s);
  Writer& Ext(int8_t type, std::string_view payload);
  Writer& Raw(const void* data, size_t n);  // already packed bytes

  const std::string& Bytes() const { return buf_; }
  std::string Take() { return std::move(buf_); }
  Frame ToFrame() { return std::make_shared<const std::string>(std::move(buf_)); }
  void Clear() { buf_.clear(); }

 private:
  struct Impl;
  Impl& P() { return *reinterpret_cast<Impl*>(impl_); }
  std::string buf_;
  alignas(8) unsigned char impl_[32];  // the packer, in place: no allocation per message
};

// Options of join-or-create as they travel: {"max": int, "visible": bool,
// "open": bool, "ttl": int, "props": {str: str}}; every key may be left out.
struct WireRoomOptions {
  int maxPlayers = 2;
  bool visible = true;
  bool open = true;
  int ttlMs = 0;
  std::vector<std::pair<std::string, std::string>> props;
};
void WriteRoomOptions(Writer& w, const WireRoomOptions& o);
// False (with a reason) when a key is unknown, a type is wrong or a limit is broken.
bool ReadRoomOptions(Reader& r, WireRoomOptions& o, std::string& why);

// A scalar argument or event content: nil, bool, int, float, str (up to
// kStringBytes) or ext (up to kExtBytes). Arrays and maps are refused.
bool SkipScalar(Reader& r);

}  // namespace lf::proto
