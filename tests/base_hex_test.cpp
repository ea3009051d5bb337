// Hex text as the room service's tokens and reservations, the cluster's Redis
// keys and the rematch room names spell it: lower-case, two digits a byte,
// read back exactly, and anything else refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Hex.h"

namespace lf {
namespace {

TEST(Hex, EveryByteWritesTwoLowerCaseDigitsAndReadsBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = Hex(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 8), "fcfdfeff");
  EXPECT_EQ(Hex("\x9f\x0a", 2), "9f0a");
  EXPECT_TRUE(IsHex(text));
  std::string back;
  ASSERT_TRUE(Unhex(text, back));
  EXPECT_EQ(back, all);
}

TEST(Hex, TextThatIsNotOursIsRefused) {
  struct Case {
    const char* text;
    bool hex;    // IsHex
    bool reads;  // Unhex
  };
  const std::vector<Case> cases = {
      {"", true, true},       {"00ff", true, true},   {"0", true, false},  // odd length
      {"00FF", false, false}, {"0g", false, false},   {"0 ", false, false},
      {"zz00", false, false}, {"00\xff", false, false}, {"abc-", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsHex(c.text), c.hex) << c.text;
    std::string out;
    EXPECT_EQ(Unhex(c.text, out), c.reads) << c.text;
  }
  std::string kept = "kept";
  EXPECT_FALSE(Unhex("abc", kept));
  EXPECT_EQ(kept, "kept") << "an odd length leaves the output as it was";
  for (char c = 0; c < 127; ++c) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    EXPECT_EQ(HexDigit(c) >= 0, digit) << static_cast<int>(c);
  }
  EXPECT_EQ(HexDigit('f'), 15);
  EXPECT_EQ(HexDigit('0'), 0);
}

}  // namespace
}  // namespace lf
