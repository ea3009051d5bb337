// One struct per message of the room service, with its encode and decode:
// the only place that knows each message's fields, in order (docs/protocol.md
// is the reference). The server decodes what clients send and encodes what it
// sends; the game's client, the tests and the fuzz targets do the reverse,
// with the same code.
//
//   proto::Reader r(bytes, size);  uint32_t count; int64_t op;
//   r.ArrayHeader(count); r.Int(op);                      // the op picks the struct
//   proto::Join j;
//   if (proto::Fault f = j.Decode(r, count)) Refuse(f.code, f.text);
//   proto::Writer w;  proto::Join{"room"}.Encode(w);      // [4, "room"]
//
// A decode reads the fields after the op code from a reader that has just
// read them, with `count` the message's array length (the op included). It
// never throws and never reads past the input: a malformed message comes back
// as a Fault with the failure code the server answers with (32008 for a wrong
// shape, 32003 for a field over its limit) and a text that says what the
// message should be. Strings decoded are views into the read buffer.
//
// Numbered room messages (protocol 2 on): a client's call and event carry
// their number after roomId (decode and encode take `numbered`); the server's
// room messages carry it right after the op, read with ReadSeq before the body
// and written by EncodeRoom (or the server's own queue, which writes the same
// head before a body it shares between receivers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proto/Wire.h"

namespace lf::proto {

// What a decode found wrong; empty (false) when the message is good.
struct Fault {
  int code = 0;
  const char* text = nullptr;
  explicit operator bool() const { return text != nullptr; }
};

// A scalar as the game's client takes it: nil, bool, an int that fits in 32
// bits, a string or ext of a type 0 ... 127. Floats, arrays and maps are
// refused. Strings and payloads are views into the read buffer.
struct Scalar {
  enum class Type : uint8_t { Nil, Bool, Int, Str, Ext };
  Type type = Type::Nil;
  bool b = false;
  int32_t i = 0;
  uint8_t ext = 0;           // the custom type code
  std::string_view bytes;    // the string or the ext payload
  bool operator==(const Scalar&) const = default;
};
bool ReadScalar(Reader& r, Scalar& out);
void WriteScalar(Writer& w, const Scalar& v);

// The number a server's room message carries right after its op (protocol 2
// on): consumes it and takes one from count, so the body decodes as
// unnumbered. A missing number, or one below 1, is a fault.
Fault ReadSeq(Reader& r, uint32_t& count, int64_t& seq);

// --- client to server ---------------------------------------------------------

struct Hello {
  std::string_view version;
  int64_t protocol = 0;
  // A version of 1 to 32 bytes (32003); the protocol's range is the server's to judge.
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

struct JoinRandom {
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

struct JoinOrCreate {
  std::string_view name;
  WireRoomOptions options;
  // Options within their limits and a name of 1 to 128 bytes (32003).
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

struct Join {
  std::string_view name;
  Fault Decode(Reader& r, uint32_t count);  // a name of 1 to 128 bytes (32003)
  void Encode(Writer& w) const;
};

struct Leave {
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

// Set-open (6) and set-visible (7): one layout, the op says which.
struct SetFlag {
  int op = op::kSetOpen;
  int64_t roomId = 0;
  bool flag = false;
  Fault Decode(Reader& r, uint32_t count);  // op is the caller's (already read)
  void Encode(Writer& w) const;
};

// [8, roomId, (seq,) viewId, method, [args]]. `relayed` is the part the
// server passes on as it came: viewId, method and the argument array, as
// bytes of the read buffer.
struct Rpc {
  int64_t roomId = 0;
  int64_t seq = 0;
  int32_t viewId = 0;
  std::string_view method;
  uint32_t argCount = 0;
  std::string_view args;     // the arguments, packed (encode: written as they are)
  std::string_view relayed;  // decode only
  // Each argument a scalar within its limits (str and ext up to 1024 bytes,
  // floats taken), a method of 1 to 64 bytes and at most 16 arguments (32003).
  Fault Decode(Reader& r, uint32_t count, bool numbered);
  void Encode(Writer& w, bool numbered) const;
};

// [9, roomId, (seq,) code, content]; `relayed` is code and content.
struct Event {
  int64_t roomId = 0;
  int64_t seq = 0;
  int64_t code = 0;
  std::string_view content;  // packed (encode: written as it is)
  std::string_view relayed;  // decode only
  Fault Decode(Reader& r, uint32_t count, bool numbered);
  void Encode(Writer& w, bool numbered) const;
};

struct Resume {
  int64_t roomId = 0;
  std::string_view token;
  int64_t lastSeq = 0;
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

struct Ack {
  int64_t lastSeq = 0;
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

struct Claim {
  std::string_view reservation;
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

// --- server to client ---------------------------------------------------------

// [101]; any further fields are passed over.
struct LobbyJoined {
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

struct RoomList {
  struct Room {
    std::string_view name;
    bool open = false;
    int64_t count = 0;
    int64_t max = 0;
    bool operator==(const Room&) const = default;
  };
  int64_t playersInRooms = 0;
  std::vector<Room> rooms;  // decode: the first limit::kListedRooms only
  uint32_t listed = 0;      // decode: how many the message holds
  // Every entry is read and checked; past limit::kListedRooms they are not kept.
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;  // writes every room given
};

// [103, roomId, name, self, master, [actors], open, visible, max,
// playersInRooms] and, numbered, token and graceMs after them. Fields after
// the known ones are a newer server's and passed over.
struct RoomJoined {
  int64_t roomId = 0;
  std::string_view name;
  int64_t self = 0, master = 0;
  std::vector<int32_t> actors;  // at most limit::kMaxPlayers
  bool open = true, visible = true;
  int64_t maxPlayers = 0;
  int64_t playersInRooms = 0;
  std::string_view token;
  int64_t graceMs = 0;
  Fault Decode(Reader& r, uint32_t count, bool numbered);
  void Encode(Writer& w, bool numbered) const;
};

// [113, roomId, self, master, [actors], lastSeq] and, for protocol 4, the
// seat's new token (48 characters) as a seventh field.
struct Resumed {
  int64_t roomId = 0;
  int64_t self = 0, master = 0;
  std::vector<int32_t> actors;  // at most limit::kMaxPlayers
  int64_t lastSeq = 0;
  bool rotated = false;         // the token field is there
  std::string_view token;
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

// Failures: join-random (106), create (107), join (108) and error (112).
struct Failure {
  int op = op::kError;
  int64_t code = 0;
  std::string_view message;
  Fault Decode(Reader& r, uint32_t count);  // op is the caller's (already read)
  void Encode(Writer& w) const;
};

struct AckIn {
  int64_t lastSeq = 0;
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

struct MoveTo {
  std::string_view url;
  std::string_view reservation;
  int64_t ttlMs = 0;
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

// [118, url]; fields after it are passed over.
struct SeatNode {
  std::string_view url;
  Fault Decode(Reader& r, uint32_t count);
  void Encode(Writer& w) const;
};

// The room messages: numbered for a protocol 2 member. Each has its op and
// its field count after the number (kFields), decodes from after the number
// (ReadSeq first) and writes its body (the fields after op and number).
struct PlayerEntered {
  static constexpr int kOp = op::kPlayerEntered;
  static constexpr uint32_t kFields = 1;
  int32_t actor = 0;
  Fault Decode(Reader& r, uint32_t count);
  void EncodeBody(Writer& w) const;
};

struct PlayerLeft {
  static constexpr int kOp = op::kPlayerLeft;
  static constexpr uint32_t kFields = 2;
  int32_t actor = 0, master = 0;
  Fault Decode(Reader& r, uint32_t count);
  void EncodeBody(Writer& w) const;
};

// [109, (seq,) sender, viewId, method, [args]]: the arguments as the client takes them.
struct RpcIn {
  static constexpr int kOp = op::kRpcIn;
  static constexpr uint32_t kFields = 4;
  int32_t sender = 0, viewId = 0;
  std::string_view method;
  std::vector<Scalar> args;
  Fault Decode(Reader& r, uint32_t count);
  void EncodeBody(Writer& w) const;
};

struct EventIn {
  static constexpr int kOp = op::kEventIn;
  static constexpr uint32_t kFields = 3;
  int32_t sender = 0;
  int64_t code = 0;
  Scalar content;
  Fault Decode(Reader& r, uint32_t count);
  void EncodeBody(Writer& w) const;
};

struct RoomState {
  static constexpr int kOp = op::kRoomState;
  static constexpr uint32_t kFields = 2;
  bool open = false, visible = false;
  Fault Decode(Reader& r, uint32_t count);
  void EncodeBody(Writer& w) const;
};

struct PlayerAway {
  static constexpr int kOp = op::kPlayerAway;
  static constexpr uint32_t kFields = 2;
  int32_t actor = 0, graceMs = 0;
  Fault Decode(Reader& r, uint32_t count);
  void EncodeBody(Writer& w) const;
};

struct PlayerBack {
  static constexpr int kOp = op::kPlayerBack;
  static constexpr uint32_t kFields = 1;
  int32_t actor = 0;
  Fault Decode(Reader& r, uint32_t count);
  void EncodeBody(Writer& w) const;
};

// The head of a room message: [op, (seq,) ... with `fields` more after it.
inline void EncodeRoomHead(Writer& w, int op, uint32_t fields, bool numbered, uint64_t seq) {
  if (!numbered) w.Array(fields + 1).Int(op);
  else w.Array(fields + 2).Int(op).Int(static_cast<int64_t>(seq));
}

// A whole room message, numbered or not.
template <class M>
void EncodeRoom(Writer& w, const M& m, bool numbered, uint64_t seq = 0) {
  EncodeRoomHead(w, M::kOp, M::kFields, numbered, seq);
  m.EncodeBody(w);
}

}  // namespace lf::proto
