/*
 * Parses one JSON text by recursive descent into a tree of JsonValue. ParseJson checks the size,
 * and Parser::Document then reads one value and insists that nothing but white space follows it.
 * The reading methods share the cursor i_ and move it forward as they accept text. The first
 * failure stores its message in error_, and false travels up through the callers to Document,
 * which adds the column where the cursor stopped.
 */
#include "review/RecordJson.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/JsonText.h"

namespace review {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool Document(JsonValue& out, std::string& why) {
    Space();
    if (!Value(out, 0)) return Fail(why);
    Space();
    if (i_ != s_.size()) {
      error_ = "text after the value";
      return Fail(why);
    }
    return true;
  }

 private:
  bool Fail(std::string& why) {
    // The column counts bytes from 1, so it can exceed the number of visible characters when text
    // before it is not ASCII.
    why = fmt::format("{} at column {}", error_.empty() ? "bad JSON" : error_, i_ + 1);
    return false;
  }
  bool Error(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    // Only the word's own length is compared, so "truex" passes here and the leftover x is refused
    // by the caller.
    if (s_.substr(i_, w.size()) != w) return Error("unknown word");
    i_ += w.size();
    return true;
  }

  bool Value(JsonValue& v, int depth) {
    // Bounds the recursion, and with it the stack. The outermost value has depth 0; in a remote
    // call the args array is at 1, a grid at 2, its rows at 3 and its cells at 4.
    if (depth >= kJsonMaxDepth) return Error("nested too deep");
    if (i_ >= s_.size()) return Error("the text ends where a value was expected");
    switch (s_[i_]) {
      case '{': return Object(v, depth);
      case '[': return Array(v, depth);
      case '"': v.type = JsonValue::Type::String; return String(v.text);
      case 't': v.type = JsonValue::Type::Bool; v.boolean = true; return Word("true");
      case 'f': v.type = JsonValue::Type::Bool; v.boolean = false; return Word("false");
      case 'n': v.type = JsonValue::Type::Null; return Word("null");
      default: return Number(v);
    }
  }

  bool Object(JsonValue& v, int depth) {
    v.type = JsonValue::Type::Object;
    ++i_;
    Space();
    if (Eat('}')) return true;
    for (;;) {
      Space();
      // This check also runs after a comma, so the closing brace in {"a":1,} is refused here.
      if (i_ >= s_.size() || s_[i_] != '"') return Error("expected a member name");
      std::string name;
      if (!String(name)) return false;
      Space();
      if (!Eat(':')) return Error("expected ':'");
      Space();
      JsonValue item;
      if (!Value(item, depth + 1)) return false;
      // Name and value are added together, and only once the value has been read, so names[i]
      // keeps matching items[i]. A repeated name is kept as a further member.
      v.names.push_back(std::move(name));
      v.items.push_back(std::move(item));
      Space();
      if (Eat('}')) return true;
      if (!Eat(',')) return Error("expected ',' or '}'");
    }
  }

  bool Array(JsonValue& v, int depth) {
    v.type = JsonValue::Type::Array;
    ++i_;
    Space();
    if (Eat(']')) return true;
    for (;;) {
      Space();
      JsonValue item;
      // After a comma a value is required: in [1,] the bracket reaches Number, which refuses it.
      if (!Value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      Space();
      if (Eat(']')) return true;
      if (!Eat(',')) return Error("expected ',' or ']'");
    }
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // The cursor moves only after all four digits are good, so an error column points at the first
  // digit.
  bool Hex4(uint32_t& u) {
    if (i_ + 4 > s_.size()) return Error("short \\u escape");
    u = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = Hex(s_[i_ + k]);
      if (h < 0) return Error("bad \\u escape");
      u = u * 16 + static_cast<uint32_t>(h);
    }
    i_ += 4;
    return true;
  }
  // Code points take one to four bytes: 0x20AC falls in the third branch and becomes E2 82 AC.
  static void Utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool String(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size()) return Error("the text ends inside a string");
      // Read as unsigned, because a plain char may be signed and a byte from 0x80 up would then
      // look like a control character.
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return Error("control character in a string");
      if (c >= 0x80) {
        size_t taken = 1;
        // A return of 0 means that no valid sequence starts here; otherwise len bytes are copied
        // unchanged.
        const size_t len = lf::Utf8Sequence(s_, i_, taken);
        if (len == 0) return Error("a string that is not UTF-8");
        out.append(s_.substr(i_, len));
        i_ += len;
        continue;
      }
      ++i_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return Error("the text ends inside a string");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t u = 0;
          if (!Hex4(u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t lo = 0;
            if (!Eat('\\') || !Eat('u') || !Hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return Error("lone surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return Error("lone surrogate");
          }
          Utf8(u, out);
          break;
        }
        default: return Error("bad escape");
      }
    }
  }

  bool Digits() {
    const size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }

  bool Number(JsonValue& v) {
    const size_t from = i_;
    Eat('-');
    if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return Error("not a JSON value");
    // A leading zero stands alone: 012 is read as 0, and the caller then refuses the 12 left over.
    if (!Eat('0')) Digits();
    bool whole = true;
    if (Eat('.')) {
      whole = false;
      if (!Digits()) return Error("digits expected after '.'");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      whole = false;
      ++i_;
      if (!Eat('+')) Eat('-');
      if (!Digits()) return Error("digits expected in the exponent");
    }
    // The C conversion functions need a terminating null, which a string_view does not promise.
    const std::string text(s_.substr(from, i_ - from));
    v.type = JsonValue::Type::Number;
    v.number = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v.number)) return Error("number out of range");
    if (whole) {
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(text.c_str(), &end, 10);
      // A whole number beyond 64 bits sets errno and keeps only its double value, so IsInt is
      // false for it, as it is for 1.0 and 1e2.
      if (errno == 0 && end && *end == '\0') {
        v.integral = true;
        v.integer = n;
      }
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
  if (type != Type::Object) return nullptr;
  for (size_t i = 0; i < names.size() && i < items.size(); ++i)
    if (names[i] == name) return &items[i];
  return nullptr;
}

bool ParseJson(std::string_view text, JsonValue& out, std::string& why) {
  // out is emptied first, but after a failure it may hold the part that was read, so use it only
  // when the result is true.
  out = JsonValue{};
  if (text.size() > kJsonMaxLine) {
    why = fmt::format("a line of {} bytes (at most {})", text.size(), kJsonMaxLine);
    return false;
  }
  return Parser(text).Document(out, why);
}

}  // namespace review
