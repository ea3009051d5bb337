// RecordJson: the small, strict JSON reader the review uses for match records.
// A record line is one object of numbers, strings, booleans, null, arrays and
// objects; this reads exactly that and nothing looser (no comments, no
// trailing commas, no bare words), so a damaged line is refused rather than
// half-read. Depth and size are capped: a record is outside input.
//
//   review::JsonValue v;
//   std::string why;
//   if (!review::ParseJson(line, v, why)) log.Errorf("review", "line 3: {}", why);
//   const review::JsonValue* kind = v.Find("kind");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace review {

struct JsonValue {
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  bool integral = false;  // written without fraction or exponent, and fits int64
  int64_t integer = 0;
  std::string text;
  std::vector<JsonValue> items;   // Array: the elements; Object: the members' values, in written order
  std::vector<std::string> names; // Object: the members' names, names[i] for items[i]

  // The member of an object by name (the first when repeated); null when absent or not an object.
  const JsonValue* Find(std::string_view name) const;
  bool IsInt() const { return type == Type::Number && integral; }
  bool IsString() const { return type == Type::String; }
  bool IsArray() const { return type == Type::Array; }
};

inline constexpr int kJsonMaxDepth = 16;
inline constexpr size_t kJsonMaxLine = 64 * 1024;

// Parses the whole of text as one JSON value (white space around it allowed).
// On failure returns false and says what is wrong and where ("at column 17").
bool ParseJson(std::string_view text, JsonValue& out, std::string& why);

}  // namespace review
