// The system-browser opener takes web addresses and the bundled privacy page,
// nothing else, and never hands the address to a shell.
#include <gtest/gtest.h>

#include "platform/Backends.h"
#include "platform/Log.h"

namespace {

TEST(Browser, OpensWebAddressesAndTheBundledPageOnly) {
  struct Case { std::string url; bool opens; };
  const Case cases[] = {
      {"https://example.org/privacy", true},
      {"HTTP://example.org/", true},
      {lf::Browser::BundledPrivacyPage(), true},
      {"file:///etc/passwd", false},
      {lf::Browser::BundledPrivacyPage() + "/../../etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"https://example.org/a b", false},         // a space would split an argument
      {"https://example.org/\n--new-window", false},
      {"", false},
  };
  lf::Log log("test", false);
  lf::Browser b(log);
  b.launch = false;
  for (const auto& c : cases) {
    b.opened.clear();
    EXPECT_EQ(b.OpenUrl(c.url), c.opens) << c.url;
    EXPECT_EQ(b.opened.size(), c.opens ? 1u : 0u) << c.url;
  }
  EXPECT_TRUE(log.Contains("refused to open"));
}

}  // namespace
