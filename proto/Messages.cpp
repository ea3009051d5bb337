/*
 * Translates each room protocol message between its struct and a MessagePack array whose first
 * element is the op. The caller reads the array header and the op, then passes the header's
 * element count to Decode, so count includes the op. Decode reads the fields in wire order and
 * returns kGood or a Fault; after a Fault the struct may be half filled and should be dropped.
 * Encode writes the whole array, while the room messages at the end have EncodeBody, which writes
 * only what follows the op and the optional sequence number. ReadSeq takes that number off before
 * a room message is decoded.
 */
#include "proto/Messages.h"

namespace lf::proto {

namespace {
// Two grades of refusal: Shape for a message not built as the protocol says, Limit for one that is
// well formed but has a value outside the allowed range.
constexpr Fault Shape(const char* text) { return Fault{code::kBadShape, text}; }
constexpr Fault Limit(const char* text) { return Fault{code::kBadRequest, text}; }
constexpr Fault kGood{};

bool ReadActors(Reader& r, std::vector<int32_t>& actors) {
  uint32_t n = 0;
  // The count is checked before reserve(), so a huge number in the header costs no memory.
  if (!r.ArrayHeader(n) || n > static_cast<uint32_t>(limit::kMaxPlayers)) return false;
  actors.clear();
  actors.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t a = 0;
    if (!r.Int32(a)) return false;
    actors.push_back(a);
  }
  return true;
}

void WriteActors(Writer& w, const std::vector<int32_t>& actors) {
  w.Array(static_cast<uint32_t>(actors.size()));
  for (int32_t a : actors) w.Int(a);
}
}  // namespace

bool ReadScalar(Reader& r, Scalar& out) {
  // The reset matters for nil, whose case sets no type, and it clears what an earlier read left in
  // a reused Scalar.
  out = Scalar{};
  switch (r.Peek()) {
    case Kind::Nil: return r.Nil();
    case Kind::Bool: out.type = Scalar::Type::Bool; return r.Bool(out.b);
    case Kind::Int: out.type = Scalar::Type::Int; return r.Int32(out.i);
    case Kind::Str: out.type = Scalar::Type::Str; return r.Str(out.bytes);
    case Kind::Ext: {
      int8_t t = 0;
      // MessagePack keeps negative ext types for itself (timestamp is -1), so only 0 to 127 pass.
      // That range also survives the cast back to int8_t in WriteScalar.
      if (!r.Ext(t, out.bytes) || t < 0) return false;
      out.type = Scalar::Type::Ext;
      out.ext = static_cast<uint8_t>(t);
      return true;
    }
    default: return false;
  }
}

void WriteScalar(Writer& w, const Scalar& v) {
  switch (v.type) {
    case Scalar::Type::Nil: w.Nil(); break;
    case Scalar::Type::Bool: w.Bool(v.b); break;
    case Scalar::Type::Int: w.Int(v.i); break;
    case Scalar::Type::Str: w.Str(v.bytes); break;
    case Scalar::Type::Ext: w.Ext(static_cast<int8_t>(v.ext), v.bytes); break;
  }
}

Fault ReadSeq(Reader& r, uint32_t& count, int64_t& seq) {
  if (count < 2 || !r.Int(seq) || seq < 1) return Shape("a room message is numbered from 1 after its op");
  // Taking the number out of count lets one Decode serve both forms. For [104, 7, 3] count is 3
  // and seq becomes 7; PlayerEntered then sees count 2 and reads actor 3, just as it would from
  // [104, 3].
  --count;
  return kGood;
}

// --- client to server ---------------------------------------------------------

Fault Hello::Decode(Reader& r, uint32_t count) {
  // The || chain stops at the first failed read, so its order must be the order on the wire.
  // Whether this protocol number is supported is left to the caller.
  if (count != 3 || !r.Str(version) || !r.Int(protocol)) return Shape("hello is [1, version, protocol]");
  if (version.empty() || version.size() > limit::kVersionBytes) return Limit("the game version is 1 to 32 bytes");
  return kGood;
}
void Hello::Encode(Writer& w) const { w.Array(3).Int(op::kHello).Str(version).Int(protocol); }

Fault JoinRandom::Decode(Reader&, uint32_t count) { return count != 1 ? Shape("join-random is [2]") : kGood; }
void JoinRandom::Encode(Writer& w) const { w.Array(1).Int(op::kJoinRandom); }

Fault JoinOrCreate::Decode(Reader& r, uint32_t count) {
  std::string why;
  if (count != 3 || !r.Str(name)) return Shape("join-or-create is [3, name, {options}]");
  // why is local and Fault does not own its text, so the detail from ReadRoomOptions is not passed
  // on; a Fault pointing into why would dangle.
  if (!ReadRoomOptions(r, options, why)) return Limit("bad room options");
  // The limit counts bytes, not characters: at three UTF-8 bytes each, 42 kana (126 bytes) fit and
  // 43 (129 bytes) do not.
  if (name.empty() || name.size() > limit::kRoomNameBytes) return Limit("a room name is 1 to 128 bytes");
  return kGood;
}
void JoinOrCreate::Encode(Writer& w) const {
  w.Array(3).Int(op::kJoinOrCreate).Str(name);
  WriteRoomOptions(w, options);
}

Fault Join::Decode(Reader& r, uint32_t count) {
  if (count != 2 || !r.Str(name)) return Shape("join is [4, name]");
  if (name.empty() || name.size() > limit::kRoomNameBytes) return Limit("a room name is 1 to 128 bytes");
  return kGood;
}
void Join::Encode(Writer& w) const { w.Array(2).Int(op::kJoin).Str(name); }

Fault Leave::Decode(Reader&, uint32_t count) { return count != 1 ? Shape("leave is [5]") : kGood; }
void Leave::Encode(Writer& w) const { w.Array(1).Int(op::kLeave); }

// One struct serves both the set-open and the set-visible message. Decode does not fill in op, so
// the caller has to keep track of which one arrived, and must set op before Encode.
Fault SetFlag::Decode(Reader& r, uint32_t count) {
  if (count != 3 || !r.Int(roomId) || !r.Bool(flag)) return Shape("set-open/visible is [op, roomId, bool]");
  return kGood;
}
void SetFlag::Encode(Writer& w) const { w.Array(3).Int(op).Int(roomId).Bool(flag); }

Fault Rpc::Decode(Reader& r, uint32_t count, bool numbered) {
  if (count != (numbered ? 6u : 5u) || !r.Int(roomId)) return Shape("rpc is [8, roomId, viewId, method, [args]]");
  if (numbered && !r.Int(seq)) return Shape("rpc is [8, roomId, seq, viewId, method, [args]]");
  // Marks the start of relayed, after roomId and seq. The bytes from here on (viewId, method,
  // argument array) are laid out just as they follow the sender in RpcIn, so they can be forwarded
  // without being encoded again.
  const size_t from = r.Offset();
  if (!r.Int32(viewId) || !r.Str(method) || !r.ArrayHeader(argCount))
    return Shape("rpc is [8, roomId, viewId, method, [args]]");
  if (method.empty() || method.size() > limit::kMethodBytes || argCount > limit::kArgs)
    return Limit("a method name is 1 to 64 bytes, with at most 16 arguments");
  const size_t argsFrom = r.Offset();
  // The arguments are checked and stepped over, not decoded; the reader's offsets before and after
  // the loop then mark out their raw bytes.
  for (uint32_t i = 0; i < argCount; ++i)
    if (!SkipScalar(r)) return Shape("an argument is nil, bool, int, float, str or ext, within limits");
  const auto* base = reinterpret_cast<const char*>(r.Data());
  // args begins after the array header, while relayed includes it. That is why Encode writes
  // Array(argCount) before the raw bytes, and why argCount must match the number of values in
  // args.
  args = std::string_view(base + argsFrom, r.Offset() - argsFrom);
  relayed = std::string_view(base + from, r.Offset() - from);
  return kGood;
}
void Rpc::Encode(Writer& w, bool numbered) const {
  w.Array(numbered ? 6 : 5).Int(op::kRpc).Int(roomId);
  if (numbered) w.Int(seq);
  w.Int(viewId).Str(method).Array(argCount).Raw(args.data(), args.size());
}

Fault Event::Decode(Reader& r, uint32_t count, bool numbered) {
  if (count != (numbered ? 5u : 4u) || !r.Int(roomId)) return Shape("event is [9, roomId, code, content]");
  if (numbered && !r.Int(seq)) return Shape("event is [9, roomId, seq, code, content]");
  // As in Rpc, relayed starts after roomId and seq. It covers code and content, which is what
  // follows the sender in EventIn.
  const size_t from = r.Offset();
  if (!r.Int(code) || code < 0 || code > 255) return Shape("an event code is 0 to 255");
  const size_t contentFrom = r.Offset();
  if (!SkipScalar(r)) return Shape("event content is nil, bool, int, float, str or ext, within limits");
  const auto* base = reinterpret_cast<const char*>(r.Data());
  content = std::string_view(base + contentFrom, r.Offset() - contentFrom);
  relayed = std::string_view(base + from, r.Offset() - from);
  return kGood;
}
void Event::Encode(Writer& w, bool numbered) const {
  w.Array(numbered ? 5 : 4).Int(op::kEvent).Int(roomId);
  if (numbered) w.Int(seq);
  w.Int(code).Raw(content.data(), content.size());
}

Fault Resume::Decode(Reader& r, uint32_t count) {
  // lastSeq may be 0, one below the first number ReadSeq accepts, which leaves room to say that
  // nothing has been received yet.
  if (count != 4 || !r.Int(roomId) || !r.Str(token) || !r.Int(lastSeq) || lastSeq < 0)
    return Shape("resume is [10, roomId, token, lastSeq]");
  return kGood;
}
void Resume::Encode(Writer& w) const { w.Array(4).Int(op::kResume).Int(roomId).Str(token).Int(lastSeq); }

Fault Ack::Decode(Reader& r, uint32_t count) {
  if (count != 2 || !r.Int(lastSeq) || lastSeq < 0) return Shape("ack is [11, lastSeq]");
  return kGood;
}
void Ack::Encode(Writer& w) const { w.Array(2).Int(op::kAck).Int(lastSeq); }

Fault Claim::Decode(Reader& r, uint32_t count) {
  if (count != 2 || !r.Str(reservation)) return Shape("claim is [12, reservation]");
  return kGood;
}
void Claim::Encode(Writer& w) const { w.Array(2).Int(op::kClaim).Str(reservation); }

// --- server to client ---------------------------------------------------------

Fault LobbyJoined::Decode(Reader&, uint32_t) { return kGood; }
void LobbyJoined::Encode(Writer& w) const { w.Array(1).Int(op::kLobbyJoined); }

Fault RoomList::Decode(Reader& r, uint32_t count) {
  if (count != 3 || !r.Int(playersInRooms) || !r.ArrayHeader(listed))
    return Shape("room list is [102, playersInRooms, [[name, open, count, max], ...]]");
  rooms.clear();
  // listed comes from the message, so the reservation is capped whatever it claims.
  rooms.reserve(std::min<size_t>(listed, limit::kListedRooms));
  for (uint32_t i = 0; i < listed; ++i) {
    uint32_t fields = 0;
    Room room;
    if (!r.ArrayHeader(fields) || fields != 4 || !r.Str(room.name) || !r.Bool(room.open) || !r.Int(room.count) ||
        !r.Int(room.max))
      return Shape("a listed room is [name, open, count, max]");
    // Rooms past the cap are still read and checked, so a bad entry there fails the message too
    // and the reader ends up after the list. listed keeps the number sent, and may be larger than
    // rooms.size().
    if (rooms.size() < limit::kListedRooms) rooms.push_back(room);
  }
  return kGood;
}
void RoomList::Encode(Writer& w) const {
  w.Array(3).Int(op::kRoomList).Int(playersInRooms).Array(static_cast<uint32_t>(rooms.size()));
  for (const Room& room : rooms) w.Array(4).Str(room.name).Bool(room.open).Int(room.count).Int(room.max);
}

Fault RoomJoined::Decode(Reader& r, uint32_t count, bool numbered) {
  constexpr Fault bad = Shape("room-joined is [103, roomId, name, self, master, [actors], open, visible, max, players]");
  // The test is for too few elements, not for an exact count, so a longer message passes with its
  // extra elements unread. The plain form has 10 with the op; the numbered one adds token and
  // graceMs for 12.
  if (count < (numbered ? 12u : 10u) || !r.Int(roomId) || !r.Str(name) || !r.Int(self) || !r.Int(master) ||
      !ReadActors(r, actors))
    return bad;
  if (!r.Bool(open) || !r.Bool(visible) || !r.Int(maxPlayers) || !r.Int(playersInRooms)) return bad;
  if (numbered && (!r.Str(token) || !r.Int(graceMs))) return Shape("a numbered room-joined ends with token, graceMs");
  return kGood;
}
void RoomJoined::Encode(Writer& w, bool numbered) const {
  w.Array(numbered ? 12 : 10).Int(op::kRoomJoined).Int(roomId).Str(name).Int(self).Int(master);
  WriteActors(w, actors);
  w.Bool(open).Bool(visible).Int(maxPlayers).Int(playersInRooms);
  if (numbered) w.Str(token).Int(graceMs);
}

Fault Resumed::Decode(Reader& r, uint32_t count) {
  constexpr Fault bad = Shape("resumed is [113, roomId, self, master, [actors], lastSeq(, token)]");
  if ((count != 6 && count != 7) || !r.Int(roomId) || !r.Int(self) || !r.Int(master) || !ReadActors(r, actors))
    return bad;
  if (!r.Int(lastSeq) || lastSeq < 0) return bad;
  // The element count alone tells whether a token follows: 6 without, 7 with. With 6, token keeps
  // its earlier value, so look at rotated before using it.
  rotated = count == 7;
  if (rotated && (!r.Str(token) || token.size() != kTokenChars)) return Shape("a resumed token is 48 characters");
  return kGood;
}
void Resumed::Encode(Writer& w) const {
  // rotated picks both the array size here and the token at the end; the two must agree or the
  // reader would lose its place in the message.
  w.Array(rotated ? 7 : 6).Int(op::kResumed).Int(roomId).Int(self).Int(master);
  WriteActors(w, actors);
  w.Int(lastSeq);
  if (rotated) w.Str(token);
}

// Like SetFlag, this struct serves more than one op: Decode leaves op alone and Encode writes
// whatever the caller put there.
Fault Failure::Decode(Reader& r, uint32_t count) {
  if (count != 3 || !r.Int(code) || !r.Str(message)) return Shape("a failure is [op, code, message]");
  return kGood;
}
void Failure::Encode(Writer& w) const { w.Array(3).Int(op).Int(code).Str(message); }

Fault AckIn::Decode(Reader& r, uint32_t count) {
  if (count != 2 || !r.Int(lastSeq) || lastSeq < 0) return Shape("ack is [114, lastSeq]");
  return kGood;
}
void AckIn::Encode(Writer& w) const { w.Array(2).Int(op::kAckIn).Int(lastSeq); }

Fault MoveTo::Decode(Reader& r, uint32_t count) {
  if (count != 4 || !r.Str(url) || !r.Str(reservation) || !r.Int(ttlMs)) return Shape("move is [117, url, reservation, ttlMs]");
  return kGood;
}
void MoveTo::Encode(Writer& w) const { w.Array(4).Int(op::kMoveTo).Str(url).Str(reservation).Int(ttlMs); }

Fault SeatNode::Decode(Reader& r, uint32_t count) {
  // Further elements are tolerated here and left unread, though Encode writes exactly two.
  if (count < 2 || !r.Str(url)) return Shape("seat node is [118, url]");
  return kGood;
}
void SeatNode::Encode(Writer& w) const { w.Array(2).Int(op::kSeatNode).Str(url); }

// --- room messages --------------------------------------------------------------

Fault PlayerEntered::Decode(Reader& r, uint32_t count) {
  if (count != 2 || !r.Int32(actor)) return Shape("player-entered is [104, actor]");
  return kGood;
}
// The caller must already have written the array header and the op, plus the sequence number if
// there is one. The header is 2 for the plain form and 3 for the numbered one, the count that
// ReadSeq brings back to 2.
void PlayerEntered::EncodeBody(Writer& w) const { w.Int(actor); }

Fault PlayerLeft::Decode(Reader& r, uint32_t count) {
  if (count != 3 || !r.Int32(actor) || !r.Int32(master)) return Shape("player-left is [105, actor, master]");
  return kGood;
}
void PlayerLeft::EncodeBody(Writer& w) const { w.Int(actor).Int(master); }

Fault RpcIn::Decode(Reader& r, uint32_t count) {
  uint32_t n = 0;
  if (count != 5 || !r.Int32(sender) || !r.Int32(viewId) || !r.Str(method) || !r.ArrayHeader(n))
    return Shape("a remote call is [109, sender, viewId, method, [args]]");
  // Checked before reserve(), so at most limit::kArgs values are ever allocated for.
  if (method.empty() || method.size() > limit::kMethodBytes || n > limit::kArgs)
    return Limit("a method name is 1 to 64 bytes, with at most 16 arguments");
  args.clear();
  args.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Unlike Rpc, which keeps its arguments as raw bytes, this side decodes each one into a
    // Scalar. A failure partway leaves the earlier ones in args.
    Scalar v;
    if (!ReadScalar(r, v)) return Shape("an argument is nil, bool, int, str or ext");
    args.push_back(v);
  }
  return kGood;
}
void RpcIn::EncodeBody(Writer& w) const {
  w.Int(sender).Int(viewId).Str(method).Array(static_cast<uint32_t>(args.size()));
  for (const Scalar& a : args) WriteScalar(w, a);
}

Fault EventIn::Decode(Reader& r, uint32_t count) {
  // The range test stands before ReadScalar in the chain, so content is not touched when the code
  // is out of range.
  if (count != 4 || !r.Int32(sender) || !r.Int(code) || code < 0 || code > 255 || !ReadScalar(r, content))
    return Shape("a room event is [110, sender, code 0 ... 255, content]");
  return kGood;
}
void EventIn::EncodeBody(Writer& w) const {
  w.Int(sender).Int(code);
  WriteScalar(w, content);
}

Fault RoomState::Decode(Reader& r, uint32_t count) {
  // Both flags travel together, so the receiver can overwrite its state whole, whereas SetFlag
  // changes one at a time.
  if (count != 3 || !r.Bool(open) || !r.Bool(visible)) return Shape("room state is [111, open, visible]");
  return kGood;
}
void RoomState::EncodeBody(Writer& w) const { w.Bool(open).Bool(visible); }

Fault PlayerAway::Decode(Reader& r, uint32_t count) {
  if (count != 3 || !r.Int32(actor) || !r.Int32(graceMs)) return Shape("player-away is [115, actor, graceMs]");
  return kGood;
}
void PlayerAway::EncodeBody(Writer& w) const { w.Int(actor).Int(graceMs); }

Fault PlayerBack::Decode(Reader& r, uint32_t count) {
  if (count != 2 || !r.Int32(actor)) return Shape("player-back is [116, actor]");
  return kGood;
}
// The body is the same single int as PlayerEntered's; only the op written by the caller tells the
// two apart.
void PlayerBack::EncodeBody(Writer& w) const { w.Int(actor); }

}  // namespace lf::proto
