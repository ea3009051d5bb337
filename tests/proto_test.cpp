// The protocol library: every message survives encode, decode, encode byte
// for byte; a few are pinned to the bytes docs/protocol.md gives; and the
// malformed messages the server and the client refuse today are refused with
// the same failure code, while the right ones just inside each limit pass.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proto/Grid.h"
#include "proto/Messages.h"

namespace {

using namespace lf::proto;

// A message's bytes up to its fields: the reader after the op, and the count.
struct Opened {
  // The reader is built over this object's own copy of the bytes, so a temporary string can be
  // passed in, as the cut test does. Copying an Opened would leave the copy's reader pointing into
  // the source's string, so it is made in place and handed on by reference.
  explicit Opened(const std::string& b) : bytes(b), r(bytes.data(), bytes.size()) {
    // The order is that of the wire: array header first, then the op as element one. If either
    // fails to read, ok stays false and the fields must not be decoded.
    ok = r.ArrayHeader(count) && r.Int(op);
  }
  // Must stay declared above r: members are initialised in declaration order, and r takes its
  // pointer and length from this string.
  std::string bytes;
  Reader r;
  // Counts the op too. [1, "v1", 2] gives 3, although only two fields are left for Decode to read.
  uint32_t count = 0;
  int64_t op = 0;
  bool ok = false;
};

// Encodes with `encode`, decodes into a fresh struct with `decode`, which
// encodes again: the two byte strings must be the same.
struct RoundTrip {
  const char* name;
  int op;
  std::function<std::string()> encode;
  // An empty string cannot be mistaken for a message, because even one without fields has an array
  // header and an op.
  std::function<std::string(Opened&)> again;  // "" when the decode failed
};

// Three encoders for three shapes of message: this one for messages with one layout, Flagged for
// those whose Encode itself places the number or the extra fields, and Room for those whose number
// sits in front of the body and is written by EncodeRoom.
template <class M>
std::string Plain(const M& m) {
  Writer w;
  m.Encode(w);
  return w.Take();
}
template <class M>
std::string Flagged(const M& m, bool numbered) {
  Writer w;
  m.Encode(w, numbered);
  return w.Take();
}
// Callers pass a seq of 0 when numbered is false; the number matters only in the numbered form.
template <class M>
std::string Room(const M& m, bool numbered, uint64_t seq) {
  Writer w;
  EncodeRoom(w, m, numbered, seq);
  return w.Take();
}
// The prototype is the state a message has before decoding. SetFlag and Failure each serve several
// ops, so their op has to be filled in beforehand; the other types start from a default M.
template <class M>
std::function<std::string(Opened&)> PlainAgain(M proto = M{}) {
  return [proto](Opened& o) {
    M m = proto;
    // Decode returns a Fault that tests true on failure, so the true branch is the refused one and
    // gives the empty string.
    return m.Decode(o.r, o.count) ? std::string() : Plain(m);
  };
}
template <class M>
std::function<std::string(Opened&)> FlaggedAgain(bool numbered) {
  // One flag drives both the decode and the second encode. With differing flags the two layouts
  // would differ and the byte comparison would fail for the wrong reason.
  return [numbered](Opened& o) {
    M m;
    return m.Decode(o.r, o.count, numbered) ? std::string() : Flagged(m, numbered);
  };
}
template <class M>
std::function<std::string(Opened&)> RoomAgain(bool numbered) {
  return [numbered](Opened& o) {
    int64_t seq = 0;
    // The number lies between the op and the first field, so it has to be read before the body.
    // The number that was read, not the expected one, goes into the second encoding, so a misread
    // number shows up as differing bytes.
    if (numbered && ReadSeq(o.r, o.count, seq)) return std::string();
    M m;
    return m.Decode(o.r, o.count) ? std::string() : Room(m, numbered, static_cast<uint64_t>(seq));
  };
}

// Builds bytes by hand, for argument lists and for messages that a struct's Encode could not
// produce, such as a wrong field type or count. The callback runs before Packed returns, so it may
// capture the caller's locals by reference.
std::string Packed(std::function<void(Writer&)> f) {
  Writer w;
  f(w);
  return w.Take();
}

const std::string kToken(kTokenChars, 'a');

// Only the op is set. The code and the text keep their defaults, so their values after a round
// trip must have come from the bytes.
Failure FailureOf(int op) {
  Failure f;
  f.op = op;
  return f;
}

std::vector<RoundTrip> Cases() {
  // Static, because the lambdas in the returned table use these strings without capturing them and
  // run after Cases has returned. The four values written here match the argument count of 4 given
  // to Rpc below.
  static const std::string args = Packed([](Writer& w) { w.Int(1).Str("two").Ext(kGridType, std::string(256, 'x')).Nil(); });
  static const std::string content = Packed([](Writer& w) { w.Str("hi"); });
  WireRoomOptions opts;
  opts.maxPlayers = 2;
  opts.visible = false;
  opts.ttlMs = 5000;
  opts.props = {{"k", "v"}};
  // The last two values, token and 30000, travel only in the numbered form. The unnumbered round
  // trip still matches, since its second encoding leaves them out as well.
  RoomJoined joined{7, "room", 2, 1, {1, 2}, true, false, 2, 4, kToken, 30000};
  Resumed resumed{7, 2, 1, {1, 2}, 9, false, {}};
  // Differs from the one above in its flag and token, so both the form with a token and the form
  // without one are covered.
  Resumed rotated{7, 2, 1, {1, 2}, 9, true, kToken};
  RpcIn in{1, 3, "UpdateBlock", {}};
  // One argument for each kind of scalar: a default one, a bool, a negative int, a string, and an
  // ext of type 67 holding two bytes.
  in.args = {Scalar{}, Scalar{Scalar::Type::Bool, true, 0, 0, {}}, Scalar{Scalar::Type::Int, false, -5, 0, {}},
             Scalar{Scalar::Type::Str, false, 0, 0, "s"}, Scalar{Scalar::Type::Ext, false, 0, 67, "gg"}};
  EventIn ev{2, 255, Scalar{Scalar::Type::Str, false, 0, 0, "x"}};
  // The locals above are captured by value, since they are gone when the lambdas run. Both SetFlag
  // prototypes carry room 0, so the 7 in the second encoding can only come from decoding.
  return {
      {"hello", op::kHello, [] { return Plain(Hello{"v1.0.0", 4}); }, PlainAgain<Hello>()},
      {"join-random", op::kJoinRandom, [] { return Plain(JoinRandom{}); }, PlainAgain<JoinRandom>()},
      {"join-or-create", op::kJoinOrCreate, [opts] { return Plain(JoinOrCreate{"room", opts}); }, PlainAgain<JoinOrCreate>()},
      {"join", op::kJoin, [] { return Plain(Join{"room"}); }, PlainAgain<Join>()},
      {"leave", op::kLeave, [] { return Plain(Leave{}); }, PlainAgain<Leave>()},
      {"set-open", op::kSetOpen, [] { return Plain(SetFlag{op::kSetOpen, 7, true}); }, PlainAgain(SetFlag{op::kSetOpen, 0, false})},
      {"set-visible", op::kSetVisible, [] { return Plain(SetFlag{op::kSetVisible, 7, false}); }, PlainAgain(SetFlag{op::kSetVisible, 0, false})},
      {"rpc", op::kRpc, [] { return Flagged(Rpc{7, 0, 3, "UpdateBlock", 4, args, {}}, false); }, FlaggedAgain<Rpc>(false)},
      {"rpc numbered", op::kRpc, [] { return Flagged(Rpc{7, 12, 3, "UpdateBlock", 4, args, {}}, true); }, FlaggedAgain<Rpc>(true)},
      {"event", op::kEvent, [] { return Flagged(Event{7, 0, 4, content, {}}, false); }, FlaggedAgain<Event>(false)},
      {"event numbered", op::kEvent, [] { return Flagged(Event{7, 3, 4, content, {}}, true); }, FlaggedAgain<Event>(true)},
      {"resume", op::kResume, [] { return Plain(Resume{7, kToken, 5}); }, PlainAgain<Resume>()},
      {"ack", op::kAck, [] { return Plain(Ack{5}); }, PlainAgain<Ack>()},
      {"claim", op::kClaim, [] { return Plain(Claim{std::string(kReservationChars, 'b')}); }, PlainAgain<Claim>()},
      {"lobby-joined", op::kLobbyJoined, [] { return Plain(LobbyJoined{}); }, PlainAgain<LobbyJoined>()},
      {"room list", op::kRoomList, [] { return Plain(RoomList{3, {{"a", true, 1, 2}, {"b", false, 2, 2}}, 0}); }, PlainAgain<RoomList>()},
      {"room-joined", op::kRoomJoined, [joined] { return Flagged(joined, false); }, FlaggedAgain<RoomJoined>(false)},
      {"room-joined numbered", op::kRoomJoined, [joined] { return Flagged(joined, true); }, FlaggedAgain<RoomJoined>(true)},
      {"resumed", op::kResumed, [resumed] { return Plain(resumed); }, PlainAgain<Resumed>()},
      {"resumed with a new token", op::kResumed, [rotated] { return Plain(rotated); }, PlainAgain<Resumed>()},
      {"join-random failed", op::kJoinRandomFailed, [] { return Plain(Failure{op::kJoinRandomFailed, code::kNoMatchFound, "none"}); },
       PlainAgain(FailureOf(op::kJoinRandomFailed))},
      {"create failed", op::kCreateFailed, [] { return Plain(Failure{op::kCreateFailed, code::kRoomFull, "full"}); },
       PlainAgain(FailureOf(op::kCreateFailed))},
      {"join failed", op::kJoinFailed, [] { return Plain(Failure{op::kJoinFailed, code::kRoomMissing, "no"}); }, PlainAgain(FailureOf(op::kJoinFailed))},
      {"error", op::kError, [] { return Plain(Failure{op::kError, code::kBadShape, "shape"}); }, PlainAgain(FailureOf(op::kError))},
      {"ack in", op::kAckIn, [] { return Plain(AckIn{8}); }, PlainAgain<AckIn>()},
      {"move", op::kMoveTo, [] { return Plain(MoveTo{"ws://n2:1/", std::string(kReservationChars, 'c'), 8000}); }, PlainAgain<MoveTo>()},
      {"seat node", op::kSeatNode, [] { return Plain(SeatNode{"ws://n1:1/"}); }, PlainAgain<SeatNode>()},
      {"player entered", op::kPlayerEntered, [] { return Room(PlayerEntered{3}, false, 0); }, RoomAgain<PlayerEntered>(false)},
      {"player entered numbered", op::kPlayerEntered, [] { return Room(PlayerEntered{3}, true, 9); }, RoomAgain<PlayerEntered>(true)},
      {"player left", op::kPlayerLeft, [] { return Room(PlayerLeft{3, 1}, true, 2); }, RoomAgain<PlayerLeft>(true)},
      {"rpc in", op::kRpcIn, [in] { return Room(in, false, 0); }, RoomAgain<RpcIn>(false)},
      {"rpc in numbered", op::kRpcIn, [in] { return Room(in, true, 4); }, RoomAgain<RpcIn>(true)},
      {"event in", op::kEventIn, [ev] { return Room(ev, true, 5); }, RoomAgain<EventIn>(true)},
      {"room state", op::kRoomState, [] { return Room(RoomState{false, true}, false, 0); }, RoomAgain<RoomState>(false)},
      {"player away", op::kPlayerAway, [] { return Room(PlayerAway{2, 30000}, true, 6); }, RoomAgain<PlayerAway>(true)},
      {"player back", op::kPlayerBack, [] { return Room(PlayerBack{2}, true, 7); }, RoomAgain<PlayerBack>(true)},
  };
}

TEST(ProtoTest, EveryMessageDecodesToWhatWasEncodedByteForByte) {
  for (const RoundTrip& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.encode();
    Opened o(bytes);
    // A failed ASSERT leaves the whole test, not just this case, so later cases are not run; the
    // EXPECT checks below let the loop go on.
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.op, c.op);
    EXPECT_EQ(c.again(o), bytes);
    // Has to follow the call to again, which moves the reader. It catches a decoder that leaves
    // bytes unread while its defaults happen to encode to the same message.
    EXPECT_TRUE(o.r.AtEnd());
  }
}

// A round trip still passes if Encode and Decode change in the same way; literal bytes do not. In
// the first case \x93 is an array of three, \x01 the op, \xa2 a string of two bytes and \x02 the
// protocol number.
TEST(ProtoTest, MessagesKeepTheBytesTheProtocolDocumentGives) {
  // [1, "v1", 2]
  EXPECT_EQ(Plain(Hello{"v1", 2}), std::string("\x93\x01\xa2v1\x02", 6));
  // [104, 9, 3]: numbered, the number right after the op
  EXPECT_EQ(Room(PlayerEntered{3}, true, 9), std::string("\x93\x68\x09\x03", 4));
  // [8, 7, 12, 3, "m", []]: a numbered call carries its number after roomId
  EXPECT_EQ(Flagged(Rpc{7, 12, 3, "m", 0, {}, {}}, true), std::string("\x96\x08\x07\x0c\x03\xa1m\x90", 8));
  // [103, 7, "r", 1, 1, [1], true, true, 2, 0]: ten fields unnumbered, twelve numbered
  const RoomJoined j{7, "r", 1, 1, {1}, true, true, 2, 0, {}, 0};
  // The explicit length is needed because the last byte is zero: without it the string would end
  // at 12 bytes instead of 13. \x9a is an array of ten and \x67 is op 103.
  EXPECT_EQ(Flagged(j, false), std::string("\x9a\x67\x07\xa1r\x01\x01\x91\x01\xc3\xc3\x02\x00", 13));
  // An array of twelve starts with 0x90 + 12 = 0x9c. The cast matters where char is signed: the
  // byte would then compare as -100 and not as 156.
  EXPECT_EQ(static_cast<uint8_t>(Flagged(j, true)[0]), 0x9c);
}

// A malformed (or just-right) message and what its decode must say.
struct Malformed {
  const char* name;
  std::string bytes;
  std::function<Fault(Opened&)> decode;
  int code;  // 0: the message is good
};

// Like PlainAgain, but hands back the Fault itself so that its code can be compared.
template <class M>
std::function<Fault(Opened&)> D(M proto = M{}) {
  return [proto](Opened& o) { M m = proto; return m.Decode(o.r, o.count); };
}
template <class M>
std::function<Fault(Opened&)> DN(bool numbered) {
  return [numbered](Opened& o) { M m; return m.Decode(o.r, o.count, numbered); };
}
// Puts the reading of the number in front of a body decoder, as RoomAgain does. A fault in the
// number is the result, and the body is then not run.
std::function<Fault(Opened&)> Numbered(std::function<Fault(Opened&)> body) {
  return [body](Opened& o) {
    int64_t seq = 0;
    if (Fault f = ReadSeq(o.r, o.count, seq)) return f;
    return body(o);
  };
}

// The announced argument count and the arguments written are separate, so they can disagree: a
// count of 2 with one Int written makes the array run out. The five elements are the unnumbered
// layout; a numbered call has six.
std::string Rpc5(const std::string& method, uint32_t nargs, std::function<void(Writer&)> args) {
  return Packed([&](Writer& w) {
    w.Array(5).Int(op::kRpc).Int(7).Int(1).Str(method).Array(nargs);
    args(w);
  });
}

// Writes the ten unnumbered elements whatever the header announces. Joined(11, 1) adds one "later"
// string, while Joined(9, 1) writes all ten behind a header that claims nine, so there the count
// alone is wrong.
std::string Joined(uint32_t fields, uint32_t actors) {
  return Packed([&](Writer& w) {
    w.Array(fields).Int(op::kRoomJoined).Int(7).Str("r").Int(1).Int(1).Array(actors);
    for (uint32_t i = 1; i <= actors; ++i) w.Int(i);
    w.Bool(true).Bool(true).Int(2).Int(0);
    for (uint32_t i = 10; i < fields; ++i) w.Str("later");
  });
}

TEST(ProtoTest, MalformedMessagesAreRefusedWithTheServersCodeAndTheRightOnesPass) {
  // The code cannot be derived from the kind of mistake, so each case states it: a method of 65
  // bytes gives limit but a string argument of 1025 bytes gives shape, and options sent as an int
  // give limit, not shape.
  const int shape = code::kBadShape, limit = code::kBadRequest;
  // Limits are tested in pairs, the last good value and the first bad one, such as 32 and 33
  // bytes. Cases built with Plain rely on Encode writing an out-of-range value as it stands, so
  // that the decoder is what refuses it.
  const std::vector<Malformed> cases = {
      {"hello: protocol as a string", Packed([](Writer& w) { w.Array(3).Int(1).Str("v").Str("2"); }), D<Hello>(), shape},
      {"hello: a field missing", Packed([](Writer& w) { w.Array(2).Int(1).Str("v"); }), D<Hello>(), shape},
      {"hello: a trailing field", Packed([](Writer& w) { w.Array(4).Int(1).Str("v").Int(2).Nil(); }), D<Hello>(), shape},
      {"hello: a version of 33 bytes", Plain(Hello{std::string(33, 'v'), 2}), D<Hello>(), limit},
      {"hello: a version of 32 bytes", Plain(Hello{std::string(32, 'v'), 2}), D<Hello>(), 0},
      {"join: a name of 129 bytes", Plain(Join{std::string(129, 'n')}), D<Join>(), limit},
      {"join: a name of 128 bytes", Plain(Join{std::string(128, 'n')}), D<Join>(), 0},
      {"join: an empty name", Plain(Join{""}), D<Join>(), limit},
      {"join-or-create: options not a map",
       Packed([](Writer& w) { w.Array(3).Int(3).Str("r").Int(1); }), D<JoinOrCreate>(), limit},
      {"join-or-create: max of 17",
       Packed([](Writer& w) { w.Array(3).Int(3).Str("r").Map(1).Str("max").Int(17); }), D<JoinOrCreate>(), limit},
      {"join-or-create: no options", Packed([](Writer& w) { w.Array(2).Int(3).Str("r"); }), D<JoinOrCreate>(), shape},
      {"leave: a field more", Packed([](Writer& w) { w.Array(2).Int(5).Int(1); }), D<Leave>(), shape},
      {"set-open: a flag as an int", Packed([](Writer& w) { w.Array(3).Int(6).Int(7).Int(1); }), D(SetFlag{op::kSetOpen, 0, false}), shape},
      {"rpc: a method of 65 bytes", Rpc5(std::string(65, 'm'), 0, [](Writer&) {}), DN<Rpc>(false), limit},
      {"rpc: a method of 64 bytes", Rpc5(std::string(64, 'm'), 0, [](Writer&) {}), DN<Rpc>(false), 0},
      {"rpc: 17 arguments", Rpc5("m", 17, [](Writer& w) { for (int i = 0; i < 17; ++i) w.Int(i); }), DN<Rpc>(false), limit},
      {"rpc: 16 arguments", Rpc5("m", 16, [](Writer& w) { for (int i = 0; i < 16; ++i) w.Int(i); }), DN<Rpc>(false), 0},
      {"rpc: an argument that is an array", Rpc5("m", 1, [](Writer& w) { w.Array(1).Int(1); }), DN<Rpc>(false), shape},
      {"rpc: a string argument of 1025 bytes", Rpc5("m", 1, [](Writer& w) { w.Str(std::string(1025, 's')); }), DN<Rpc>(false), shape},
      {"rpc: a string argument of 1024 bytes", Rpc5("m", 1, [](Writer& w) { w.Str(std::string(1024, 's')); }), DN<Rpc>(false), 0},
      {"rpc: a float argument (the server takes it)", Rpc5("m", 1, [](Writer& w) { w.Raw("\xcb\0\0\0\0\0\0\0\0", 9); }), DN<Rpc>(false), 0},
      {"rpc: unnumbered from a numbered client", Rpc5("m", 0, [](Writer&) {}), DN<Rpc>(true), shape},
      {"rpc: more arguments than the array holds", Rpc5("m", 2, [](Writer& w) { w.Int(1); }), DN<Rpc>(false), shape},
      {"event: code 256", Packed([](Writer& w) { w.Array(4).Int(9).Int(7).Int(256).Nil(); }), DN<Event>(false), shape},
      {"event: code 255", Packed([](Writer& w) { w.Array(4).Int(9).Int(7).Int(255).Nil(); }), DN<Event>(false), 0},
      {"event: content that is a map", Packed([](Writer& w) { w.Array(4).Int(9).Int(7).Int(1).Map(0); }), DN<Event>(false), shape},
      {"resume: lastSeq below 0", Plain(Resume{7, "t", -1}), D<Resume>(), shape},
      {"ack: a string", Packed([](Writer& w) { w.Array(2).Int(11).Str("1"); }), D<Ack>(), shape},
      {"claim: no reservation", Packed([](Writer& w) { w.Array(1).Int(12); }), D<Claim>(), shape},
      {"room-joined: a trailing field", Joined(11, 1), DN<RoomJoined>(false), 0},
      {"room-joined: 13 fields, numbered", Packed([](Writer& w) {
         // Thirteen is one more than the numbered layout: the ten common elements, the token,
         // 30000 and an extra string. The three-character token passes here, whereas resumed
         // refuses one of 47.
         w.Array(13).Int(103).Int(7).Str("r").Int(1).Int(1).Array(1).Int(1).Bool(true).Bool(true).Int(2).Int(0);
         w.Str("tok").Int(30000).Str("later");
       }), DN<RoomJoined>(true), 0},
      {"room-joined: a field missing", Joined(9, 1), DN<RoomJoined>(false), shape},
      {"room-joined: numbered without its token", Joined(10, 1), DN<RoomJoined>(true), shape},
      {"room-joined: 17 actors", Joined(10, 17), DN<RoomJoined>(false), shape},
      {"room-joined: 16 actors", Joined(10, 16), DN<RoomJoined>(false), 0},
      {"resumed: a token of 47 characters", Plain(Resumed{7, 1, 1, {1}, 0, true, std::string(47, 'a')}), D<Resumed>(), shape},
      {"resumed: eight fields", Packed([](Writer& w) {
         // The Nil after the token is the eighth element. Resumed refuses such an extra field,
         // while room-joined and seat node accept one.
         w.Array(8).Int(113).Int(7).Int(1).Int(1).Array(1).Int(1).Int(0).Str(kToken).Nil();
       }), D<Resumed>(), shape},
      {"seat node: a trailing field", Packed([](Writer& w) { w.Array(3).Int(118).Str("ws://a:1/").Nil(); }), D<SeatNode>(), 0},
      {"rpc in: a float argument (the client refuses it)", Packed([](Writer& w) {
         // \xcb heads a 64-bit float and eight zero bytes follow, so the length of 9 has to be
         // given. The same argument passes in the outgoing rpc case above.
         w.Array(5).Int(109).Int(1).Int(1).Str("m").Array(1).Raw("\xcb\0\0\0\0\0\0\0\0", 9);
       }), D<RpcIn>(), shape},
      {"rpc in: an ext of a negative type", Packed([](Writer& w) {
         w.Array(5).Int(109).Int(1).Int(1).Str("m").Array(1).Ext(-1, "x");
       }), D<RpcIn>(), shape},
      {"rpc in: an int past 32 bits", Packed([](Writer& w) {
         // The one must be 64 bits wide before the shift; shifting a plain int by 40 is undefined.
         w.Array(5).Int(109).Int(1).Int(1).Str("m").Array(1).Int(int64_t{1} << 40);
       }), D<RpcIn>(), shape},
      {"numbered: number 0", Packed([](Writer& w) { w.Array(3).Int(104).Int(0).Int(2); }), Numbered(D<PlayerEntered>()), shape},
      {"numbered: no number", Packed([](Writer& w) { w.Array(1).Int(104); }), Numbered(D<PlayerEntered>()), shape},
      {"player away: no grace", Packed([](Writer& w) { w.Array(3).Int(115).Int(1).Int(2); }), Numbered(D<PlayerAway>()), shape},
      {"room list: an entry of three fields", Packed([](Writer& w) {
         // The outer array is right with three elements; the fault lies only in the room entry,
         // which stops before its fourth value.
         w.Array(3).Int(102).Int(0).Array(1).Array(3).Str("a").Bool(true).Int(1);
       }), D<RoomList>(), shape},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o(c.bytes);
    // Even a malformed case needs a readable header and op, because its decoder starts right after
    // them.
    ASSERT_TRUE(o.ok);
    const Fault f = c.decode(o);
    EXPECT_EQ(f.code, c.code);
    // Decoders are used in conditions such as the one in Numbered, so the conversion to bool has
    // to agree with the code, zero meaning good.
    EXPECT_EQ(static_cast<bool>(f), c.code != 0);
    if (f) {
      EXPECT_GT(std::string(f.text).size(), 0u);
    }
  }
}

TEST(ProtoTest, EveryCutOfAMessageIsRefusedWithoutReadingPastIt) {
  for (const RoundTrip& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.encode();
    // Starts at 2 because header and op take one byte each here. A message made of those alone,
    // such as Leave, has no cut to try, and the full length is left out because it decodes.
    for (size_t n = 2; n < whole.size(); ++n) {
      // A copy of exactly n bytes: the sanitizers see any read past it.
      Opened o(whole.substr(0, n));
      if (!o.ok) continue;
      // The header still announces every field, so the decoder has to notice by itself that the
      // bytes have run out.
      EXPECT_EQ(c.again(o), "") << "cut at " << n << " of " << whole.size();
    }
  }
}

TEST(ProtoTest, RoomListKeepsTheFirstHundredRoomsAndCountsThemAll) {
  RoomList big;
  // One room more than the limit, the smallest list that makes the two counts below differ.
  for (int i = 0; i < 101; ++i) big.rooms.push_back({"r", true, 1, 2});
  Opened o(Plain(big));
  RoomList got;
  // False means no fault: a list that is too long is shortened, not refused.
  ASSERT_FALSE(got.Decode(o.r, o.count));
  // The test leaves big.listed unset, so 101 has to come from the rooms sent.
  EXPECT_EQ(got.listed, 101u);
  EXPECT_EQ(got.rooms.size(), limit::kListedRooms);
}

TEST(ProtoTest, GridTravelsAs256BigEndianBytesAndNothingElseDecodes) {
  GridCells cells{};
  // Gives -3 to 60, covering negative, zero and positive values, all distinct, so cells that
  // change places are noticed.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int32_t>(i) - 3;
  // Replaces the 60 in the last cell, whose four bytes start at 63 * 4 = 252.
  cells[63] = -1;
  const std::string bytes = EncodeGrid(cells);
  ASSERT_EQ(bytes.size(), kGridBytes);
  // -3 is 0xfffffffd, so the low byte fd comes last; in little-endian order it would come first.
  // The -1 checked next reads the same both ways and pins only its position.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xff\xff\xff\xfd", 4));  // row 0, column 0: -3
  EXPECT_EQ(bytes.substr(252, 4), std::string("\xff\xff\xff\xff", 4));
  GridCells back{};
  ASSERT_TRUE(DecodeGrid(bytes, back));
  EXPECT_EQ(back, cells);
  GridCells untouched{};
  // A marker to show that a refused decode leaves the caller's grid as it was. The two lengths
  // tried, 255 and 257, lie on either side of the right one.
  untouched[0] = 42;
  EXPECT_FALSE(DecodeGrid(bytes.substr(0, 255), untouched));
  EXPECT_FALSE(DecodeGrid(bytes + "x", untouched));
  EXPECT_EQ(untouched[0], 42);
}

}  // namespace
