// The bounded MessagePack reader that the server, the client and the tools
// share, checked against the msgpack-cxx parser on the same bytes: it accepts
// exactly the well-formed values (within its nesting limit), ends at the same
// offset and reads the same scalars. And whatever the writer packs, the reader
// reads back unchanged.
#include <msgpack.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/Protocol.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace {

using lf::rooms::Kind;
using lf::rooms::Reader;
using lf::rooms::Writer;

// Follows msgpack-cxx's parse of one value: the deepest nesting and the first scalar.
struct DepthVisitor : msgpack::null_visitor {
  int depth = 0, maxDepth = 0;
  bool first = true;
  enum class T { None, Nil, Bool, Pos, Neg, F32, F64, Str, Bin, Ext, Array, Map } type = T::None;
  uint64_t pos = 0;
  int64_t neg = 0;
  bool b = false;
  std::string_view bytes;
  uint32_t count = 0;
  bool bigInt = false;  // an unsigned int beyond int64, which the reader refuses on purpose

  void Scalar(T t) {
    if (first) type = t;
    first = false;
  }
  bool visit_nil() { Scalar(T::Nil); return true; }
  bool visit_boolean(bool v) { if (first) b = v; Scalar(T::Bool); return true; }
  bool visit_positive_integer(uint64_t v) {
    if (first) pos = v;
    if (v > static_cast<uint64_t>(INT64_MAX)) bigInt = true;
    Scalar(T::Pos);
    return true;
  }
  bool visit_negative_integer(int64_t v) { if (first) neg = v; Scalar(T::Neg); return true; }
  bool visit_float32(float) { Scalar(T::F32); return true; }
  bool visit_float64(double) { Scalar(T::F64); return true; }
  bool visit_str(const char* p, uint32_t n) { if (first) bytes = {p, n}; Scalar(T::Str); return true; }
  bool visit_bin(const char* p, uint32_t n) { if (first) bytes = {p, n}; Scalar(T::Bin); return true; }
  bool visit_ext(const char* p, uint32_t n) { if (first) bytes = {p, n}; Scalar(T::Ext); return true; }
  bool start_array(uint32_t n) { if (first) count = n; Scalar(T::Array); Enter(); return true; }
  bool end_array() { --depth; return true; }
  bool start_map(uint32_t n) { if (first) count = n; Scalar(T::Map); Enter(); return true; }
  bool end_map() { --depth; return true; }
  void Enter() { maxDepth = std::max(maxDepth, ++depth); }
};

void Differential(const uint8_t* data, size_t size) {
  constexpr int kDepth = 4;
  Reader r(data, size);
  const bool ours = r.Skip(kDepth);
  DepthVisitor v;
  size_t off = 0;
  const bool theirs = msgpack::parse(reinterpret_cast<const char*>(data), size, off, v);
  if (ours) {
    LF_FUZZ_CHECK(theirs && r.Offset() == off && v.maxDepth <= kDepth && !v.bigInt);
  } else if (theirs) {
    // Refused only for nesting deeper than its limit or an int beyond int64.
    LF_FUZZ_CHECK(v.maxDepth > kDepth || v.bigInt);
  }
  LF_FUZZ_CHECK(r.Failed() == !ours);
  if (!theirs) return;

  // The first value read as its own type.
  Reader t(data, size);
  switch (v.type) {
    case DepthVisitor::T::Nil: LF_FUZZ_CHECK(t.Peek() == Kind::Nil && t.Nil()); break;
    case DepthVisitor::T::Bool: { bool b; LF_FUZZ_CHECK(t.Peek() == Kind::Bool && t.Bool(b) && b == v.b); break; }
    case DepthVisitor::T::Pos: {
      int64_t i = 0;
      LF_FUZZ_CHECK(t.Peek() == Kind::Int);
      const bool fits = v.pos <= static_cast<uint64_t>(INT64_MAX);
      LF_FUZZ_CHECK(t.Int(i) == fits);
      if (fits) LF_FUZZ_CHECK(static_cast<uint64_t>(i) == v.pos);
      Reader u(data, size);
      int32_t j = 0;
      LF_FUZZ_CHECK(u.Int32(j) == (v.pos <= static_cast<uint64_t>(INT32_MAX)));
      break;
    }
    case DepthVisitor::T::Neg: {
      int64_t i = 0;
      LF_FUZZ_CHECK(t.Peek() == Kind::Int && t.Int(i) && i == v.neg);
      Reader u(data, size);
      int32_t j = 0;
      LF_FUZZ_CHECK(u.Int32(j) == (v.neg >= INT32_MIN && v.neg <= INT32_MAX));  // signed encodings may hold positives
      break;
    }
    case DepthVisitor::T::F32:
    case DepthVisitor::T::F64: LF_FUZZ_CHECK(t.Peek() == Kind::Float); break;
    case DepthVisitor::T::Str: { std::string_view s; LF_FUZZ_CHECK(t.Peek() == Kind::Str && t.Str(s) && s == v.bytes); break; }
    case DepthVisitor::T::Bin: LF_FUZZ_CHECK(t.Peek() == Kind::Bin); break;
    case DepthVisitor::T::Ext: {
      int8_t type = 0;
      std::string_view payload;
      LF_FUZZ_CHECK(t.Peek() == Kind::Ext && t.Ext(type, payload));
      // msgpack-cxx hands the type byte and the payload together.
      LF_FUZZ_CHECK(!v.bytes.empty() && static_cast<int8_t>(v.bytes[0]) == type && payload == v.bytes.substr(1));
      break;
    }
    case DepthVisitor::T::Array: { uint32_t n = 0; LF_FUZZ_CHECK(t.Peek() == Kind::Array && t.ArrayHeader(n) && n == v.count); break; }
    case DepthVisitor::T::Map: { uint32_t n = 0; LF_FUZZ_CHECK(t.Peek() == Kind::Map && t.MapHeader(n) && n == v.count); break; }
    case DepthVisitor::T::None: LF_FUZZ_CHECK(false);
  }
}

// Values packed by the writer come back as they went.
void RoundTrip(const uint8_t* data, size_t size) {
  lf::FuzzInput in(data, size);
  struct V { int kind; int64_t i; bool b; std::string s; int8_t type; };
  std::vector<V> values;
  Writer w;
  const uint32_t n = in.Byte() % 12;
  w.Array(n);
  for (uint32_t k = 0; k < n; ++k) {
    V v{static_cast<int>(in.Byte() % 5), 0, false, {}, 0};
    switch (v.kind) {
      case 0: w.Nil(); break;
      case 1: v.b = in.Bool(); w.Bool(v.b); break;
      case 2: v.i = static_cast<int64_t>(static_cast<uint64_t>(in.U32()) << 32 | in.U32()); w.Int(v.i); break;
      case 3: v.s = in.String(255); if (in.Bool()) v.s += std::string(in.U16(), 's'); w.Str(v.s); break;
      default: v.type = static_cast<int8_t>(in.Byte()); v.s = in.String(255); w.Ext(v.type, v.s); break;
    }
    values.push_back(std::move(v));
  }
  const std::string bytes = w.Take();
  Reader r(bytes.data(), bytes.size());
  uint32_t count = 0;
  LF_FUZZ_CHECK(r.ArrayHeader(count) && count == n);
  for (const V& v : values) {
    switch (v.kind) {
      case 0: LF_FUZZ_CHECK(r.Nil()); break;
      case 1: { bool b; LF_FUZZ_CHECK(r.Bool(b) && b == v.b); break; }
      case 2: { int64_t i; LF_FUZZ_CHECK(r.Int(i) && i == v.i); break; }
      case 3: { std::string_view s; LF_FUZZ_CHECK(r.Str(s) && s == v.s); break; }
      default: { int8_t t; std::string_view s; LF_FUZZ_CHECK(r.Ext(t, s) && t == v.type && s == v.s); break; }
    }
  }
  LF_FUZZ_CHECK(r.AtEnd() && !r.Failed());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Differential(data, size);
  RoundTrip(data, size);
  return 0;
}
