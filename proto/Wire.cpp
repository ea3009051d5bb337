/*
 * Walks a bounded byte buffer as MessagePack values and packs the same values into a string. The
 * typed reads check the bytes left through Need before touching them, then move one shared offset,
 * so calls must come in the order the fields lie in the input. A refused read sets a sticky flag
 * that makes later reads fail too, which lets a caller chain reads and test once. The writer half
 * drives a msgpack-cxx packer that appends to the writer's own string. The room options at the end
 * are built on both halves and add their limits on top.
 */
#include "proto/Wire.h"

#include <new>

#include <msgpack.hpp>

namespace lf::proto {

// --- Reader ------------------------------------------------------------------

bool Reader::Need(size_t k) {
  // Stays false once anything has failed, even where bytes remain, so an offset left in the middle
  // of a value is never read from.
  if (failed_) return false;
  // Comparing against the bytes left, not off_ + k, keeps a huge k from wrapping around. With n_ =
  // 10 and off_ = 8, a k of 4 fails because 2 < 4.
  if (off_ > n_ || n_ - off_ < k) return Fail();
  return true;
}

// Does no bounds check of its own. Shifts each byte in from the right: 0x01 0x2c gives 1 * 256 +
// 44 = 300.
uint64_t Reader::Be(size_t k) {
  uint64_t v = 0;
  for (size_t i = 0; i < k; ++i) v = (v << 8) | p_[off_ + i];
  off_ += k;
  return v;
}

// Classifies by the lead byte alone and consumes nothing, so a kind returned here does not mean
// the whole value is present. The range tests rely on their order: each assumes the lower bytes
// were already taken.
Kind Reader::Peek() const {
  if (failed_) return Kind::Invalid;
  if (off_ >= n_) return Kind::End;
  const uint8_t b = p_[off_];
  if (b <= 0x7f || b >= 0xe0) return Kind::Int;
  if (b <= 0x8f) return Kind::Map;
  if (b <= 0x9f) return Kind::Array;
  if (b <= 0xbf) return Kind::Str;
  switch (b) {
    case 0xc0: return Kind::Nil;
    case 0xc2: case 0xc3: return Kind::Bool;
    case 0xc4: case 0xc5: case 0xc6: return Kind::Bin;
    case 0xc7: case 0xc8: case 0xc9: case 0xd4: case 0xd5: case 0xd6: case 0xd7: case 0xd8: return Kind::Ext;
    case 0xca: case 0xcb: return Kind::Float;
    case 0xcc: case 0xcd: case 0xce: case 0xcf: case 0xd0: case 0xd1: case 0xd2: case 0xd3: return Kind::Int;
    case 0xd9: case 0xda: case 0xdb: return Kind::Str;
    case 0xdc: case 0xdd: return Kind::Array;
    case 0xde: case 0xdf: return Kind::Map;
    default: return Kind::Invalid;
  }
}

// Consumes only the header; the elements follow and are the caller's to read. The count is
// whatever the sender wrote and is not compared with the bytes left, so check it before sizing
// anything by it.
bool Reader::ArrayHeader(uint32_t& count) {
  if (!Need(1)) return false;
  const uint8_t b = p_[off_];
  if (b >= 0x90 && b <= 0x9f) { ++off_; count = b & 0x0f; return true; }
  if (b == 0xdc) { ++off_; if (!Need(2)) return false; count = static_cast<uint32_t>(Be(2)); return true; }
  if (b == 0xdd) { ++off_; if (!Need(4)) return false; count = static_cast<uint32_t>(Be(4)); return true; }
  return Fail();
}

// Counts key and value pairs, so a caller has twice that many values to read. 0x82 is a map of 2
// pairs, hence 4 values.
bool Reader::MapHeader(uint32_t& count) {
  if (!Need(1)) return false;
  const uint8_t b = p_[off_];
  if (b >= 0x80 && b <= 0x8f) { ++off_; count = b & 0x0f; return true; }
  if (b == 0xde) { ++off_; if (!Need(2)) return false; count = static_cast<uint32_t>(Be(2)); return true; }
  if (b == 0xdf) { ++off_; if (!Need(4)) return false; count = static_cast<uint32_t>(Be(4)); return true; }
  return Fail();
}

bool Reader::Nil() {
  if (!Need(1)) return false;
  if (p_[off_] != 0xc0) return Fail();
  ++off_;
  return true;
}

bool Reader::Bool(bool& v) {
  if (!Need(1)) return false;
  const uint8_t b = p_[off_];
  if (b != 0xc2 && b != 0xc3) return Fail();
  v = b == 0xc3;
  ++off_;
  return true;
}

bool Reader::Int(int64_t& v) {
  if (!Need(1)) return false;
  const uint8_t b = p_[off_];
  if (b <= 0x7f) { v = b; ++off_; return true; }
  // The byte is its own two's complement value, so the cast gives -32 to -1: 0xff is -1.
  if (b >= 0xe0) { v = static_cast<int8_t>(b); ++off_; return true; }
  size_t k = 0;
  bool isSigned = false;
  switch (b) {
    case 0xcc: k = 1; break;
    case 0xcd: k = 2; break;
    case 0xce: k = 4; break;
    case 0xcf: k = 8; break;
    case 0xd0: k = 1; isSigned = true; break;
    case 0xd1: k = 2; isSigned = true; break;
    case 0xd2: k = 4; isSigned = true; break;
    case 0xd3: k = 8; isSigned = true; break;
    default: return Fail();
  }
  ++off_;
  if (!Need(k)) return false;
  const uint64_t u = Be(k);
  if (!isSigned) {
    // An unsigned 64-bit value above INT64_MAX would turn negative in the cast below, so it is
    // refused.
    if (u > static_cast<uint64_t>(INT64_MAX)) return Fail();
    v = static_cast<int64_t>(u);
    return true;
  }
  // Sign-extend from k bytes.
  const int shift = static_cast<int>(64 - 8 * k);
  // Moves the value's sign bit up to bit 63, then shifts back arithmetically to fill with it. For
  // 0xd1 0xff 0xfe, u is 0xfffe and shift is 48, which gives -2.
  v = static_cast<int64_t>(u << shift) >> shift;
  return true;
}

// Reads at full width first, so any encoding of a fitting number is accepted. An out-of-range
// value fails the reader and leaves v untouched.
bool Reader::Int32(int32_t& v) {
  int64_t w = 0;
  if (!Int(w)) return false;
  if (w < INT32_MIN || w > INT32_MAX) return Fail();
  v = static_cast<int32_t>(w);
  return true;
}

// The view points into the input, which must outlive it. Bytes are not checked as UTF-8, and a bin
// value is refused.
bool Reader::Str(std::string_view& v) {
  if (!Need(1)) return false;
  const uint8_t b = p_[off_];
  size_t len = 0;
  if (b >= 0xa0 && b <= 0xbf) { ++off_; len = b & 0x1f; }
  else if (b == 0xd9) { ++off_; if (!Need(1)) return false; len = Be(1); }
  else if (b == 0xda) { ++off_; if (!Need(2)) return false; len = Be(2); }
  else if (b == 0xdb) { ++off_; if (!Need(4)) return false; len = Be(4); }
  else return Fail();
  if (!Need(len)) return false;
  v = std::string_view(reinterpret_cast<const char*>(p_ + off_), len);
  off_ += len;
  return true;
}

// The type byte sits between the length and the payload in both the fixed and the counted forms.
// It is stored before the payload is checked, so use it only when the call returns true.
bool Reader::Ext(int8_t& type, std::string_view& payload) {
  if (!Need(1)) return false;
  const uint8_t b = p_[off_];
  size_t len = 0;
  switch (b) {
    case 0xd4: ++off_; len = 1; break;
    case 0xd5: ++off_; len = 2; break;
    case 0xd6: ++off_; len = 4; break;
    case 0xd7: ++off_; len = 8; break;
    case 0xd8: ++off_; len = 16; break;
    case 0xc7: ++off_; if (!Need(1)) return false; len = Be(1); break;
    case 0xc8: ++off_; if (!Need(2)) return false; len = Be(2); break;
    case 0xc9: ++off_; if (!Need(4)) return false; len = Be(4); break;
    default: return Fail();
  }
  if (!Need(1)) return false;
  type = static_cast<int8_t>(p_[off_++]);
  if (!Need(len)) return false;
  payload = std::string_view(reinterpret_cast<const char*>(p_ + off_), len);
  off_ += len;
  return true;
}

// Recursion is bounded by maxDepth, which drops by one per container. At 4, [[[[1]]]] passes and a
// fifth level fails; at 0, scalars still pass but even an empty array fails.
bool Reader::Skip(int maxDepth) {
  switch (Peek()) {
    case Kind::Nil: return Nil();
    case Kind::Bool: { bool b; return Bool(b); }
    case Kind::Int: { int64_t v; return Int(v); }
    case Kind::Float: {
      const size_t k = p_[off_] == 0xca ? 4 : 8;
      ++off_;
      if (!Need(k)) return false;
      off_ += k;
      return true;
    }
    case Kind::Str: { std::string_view s; return Str(s); }
    case Kind::Bin: {
      const uint8_t b = p_[off_++];
      const size_t k = b == 0xc4 ? 1 : b == 0xc5 ? 2 : 4;
      if (!Need(k)) return false;
      const size_t len = Be(k);
      if (!Need(len)) return false;
      off_ += len;
      return true;
    }
    case Kind::Ext: { int8_t t; std::string_view s; return Ext(t, s); }
    case Kind::Array: {
      uint32_t n = 0;
      if (maxDepth <= 0 || !ArrayHeader(n)) return Fail();
      // Each element takes at least one byte: a count beyond the input is a lie.
      if (n > n_ - off_) return Fail();
      for (uint32_t i = 0; i < n; ++i)
        if (!Skip(maxDepth - 1)) return false;
      return true;
    }
    case Kind::Map: {
      uint32_t n = 0;
      if (maxDepth <= 0 || !MapHeader(n)) return Fail();
      // A pair takes at least two bytes, so with 8 bytes left a count of 5 is refused before the
      // loop starts.
      if (n > (n_ - off_) / 2) return Fail();
      for (uint32_t i = 0; i < 2 * n; ++i)
        if (!Skip(maxDepth - 1)) return false;
      return true;
    }
    default: return Fail();
  }
}

// An oversized string or ext returns false after being consumed, and without failing the reader,
// so go by the return value and not by Failed().
bool SkipScalar(Reader& r) {
  switch (r.Peek()) {
    case Kind::Nil: case Kind::Bool: case Kind::Int: case Kind::Float: return r.Skip(0);
    case Kind::Str: { std::string_view s; return r.Str(s) && s.size() <= limit::kStringBytes; }
    case Kind::Ext: { int8_t t; std::string_view s; return r.Ext(t, s) && s.size() <= limit::kExtBytes; }
    default: return false;
  }
}

// --- Writer ------------------------------------------------------------------

namespace {
struct StringSink {
  std::string* s;
  void write(const char* p, size_t n) { s->append(p, n); }
};
}  // namespace

struct Writer::Impl {
  // The packer keeps a reference to sink, so sink must be declared, and thus built, first.
  explicit Impl(std::string& s) : sink{&s}, pk(sink) {}
  StringSink sink;
  msgpack::packer<StringSink> pk;
};

Writer::Writer(size_t reserve) {
  static_assert(sizeof(Impl) <= sizeof(impl_) && alignof(Impl) <= 8, "the in-place packer does not fit");
  buf_.reserve(reserve);
  // The packer reaches buf_ through a pointer, which is why a writer cannot be copied. Moving the
  // contents out in Take leaves the string object where it is, so that pointer stays valid.
  new (impl_) Impl(buf_);
}
// An object built by placement new needs its destructor called by hand; buf_ is still alive at
// this point.
Writer::~Writer() { P().~Impl(); }

Writer& Writer::Array(uint32_t n) { P().pk.pack_array(n); return *this; }
Writer& Writer::Map(uint32_t n) { P().pk.pack_map(n); return *this; }
Writer& Writer::Nil() { P().pk.pack_nil(); return *this; }
Writer& Writer::Bool(bool v) { v ? P().pk.pack_true() : P().pk.pack_false(); return *this; }
// Picks the shortest encoding for the value, so 5 takes one byte.
Writer& Writer::Int(int64_t v) { P().pk.pack_int64(v); return *this; }
Writer& Writer::Str(std::string_view s) {
  P().pk.pack_str(static_cast<uint32_t>(s.size()));
  P().pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
  return *this;
}
Writer& Writer::Ext(int8_t type, std::string_view payload) {
  P().pk.pack_ext(payload.size(), type);
  P().pk.pack_ext_body(payload.data(), static_cast<uint32_t>(payload.size()));
  return *this;
}
// Bypasses the packer, which holds nothing back, so the bytes land in call order. They must be
// whole packed values for an enclosing array or map count to hold.
Writer& Writer::Raw(const void* data, size_t n) {
  buf_.append(static_cast<const char*>(data), n);
  return *this;
}

// --- room options ----------------------------------------------------------------

void WriteRoomOptions(Writer& w, const WireRoomOptions& o) {
  // The count must match the entries written below: four fixed ones, plus props only when there
  // are some.
  w.Map(o.props.empty() ? 4 : 5);
  w.Str("max").Int(o.maxPlayers);
  w.Str("visible").Bool(o.visible);
  w.Str("open").Bool(o.open);
  w.Str("ttl").Int(o.ttlMs);
  if (!o.props.empty()) {
    w.Str("props").Map(static_cast<uint32_t>(o.props.size()));
    for (const auto& [k, v] : o.props) w.Str(k).Str(v);
  }
}

// Keys may come in any order; one left out keeps the value o already had, and a repeated one
// overwrites. On failure o may be partly filled, and a broken limit does not fail the reader.
bool ReadRoomOptions(Reader& r, WireRoomOptions& o, std::string& why) {
  uint32_t n = 0;
  if (!r.MapHeader(n) || n > 5) { why = "options are not a map of at most 5 entries"; return false; }
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view key;
    if (!r.Str(key)) { why = "an option key is not a string"; return false; }
    int64_t v = 0;
    if (key == "max") {
      // The range is checked on the 64-bit value, before the narrowing cast could change it.
      if (!r.Int(v) || v < 0 || v > limit::kMaxPlayers) { why = "max must be an int in 0..16"; return false; }
      o.maxPlayers = static_cast<int>(v);
    } else if (key == "visible") {
      if (!r.Bool(o.visible)) { why = "visible must be a bool"; return false; }
    } else if (key == "open") {
      if (!r.Bool(o.open)) { why = "open must be a bool"; return false; }
    } else if (key == "ttl") {
      if (!r.Int(v) || v < 0 || v > limit::kMaxTtlMs) { why = "ttl must be an int in 0..300000"; return false; }
      o.ttlMs = static_cast<int>(v);
    } else if (key == "props") {
      uint32_t m = 0;
      if (!r.MapHeader(m) || m > limit::kProps) { why = "props must be a map of at most 8 entries"; return false; }
      // Makes a repeated props key replace the earlier map, so the list never grows past one map's
      // limit.
      o.props.clear();
      for (uint32_t j = 0; j < m; ++j) {
        std::string_view k, s;
        if (!r.Str(k) || !r.Str(s)) { why = "props keys and values must be strings"; return false; }
        if (k.empty() || k.size() > limit::kPropKeyBytes || s.size() > limit::kPropValueBytes) {
          why = "a property key or value is too long";
          return false;
        }
        // Copies the views, so the options do not depend on the read buffer.
        o.props.emplace_back(std::string(k), std::string(s));
      }
    } else {
      why = "unknown option key";
      return false;
    }
  }
  return true;
}

}  // namespace lf::proto
