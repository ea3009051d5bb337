// Helpers for the tests that open a real window (tests/media_*_test.cpp).
//
//   auto d = lf::testing::EnsureDisplay();
//   if (d.xvfbMissing) GTEST_SKIP() << d.why;
//   ASSERT_TRUE(d.ok) << d.why;
//
// EnsureDisplay uses the X display in DISPLAY, or starts a private Xvfb (the
// software GL of Mesa then draws); it says why not when neither can be had.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lf::testing {

struct Display {
  bool ok = false;
  bool xvfbMissing = false;  // no DISPLAY and no Xvfb installed: the only reason to skip
  std::string why;
};
Display EnsureDisplay();

// A read-back frame: RGBA, top row first, and its pixel lookups.
struct Frame {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  struct Px { int r, g, b; int Max() const; int Min() const; };
  Px At(int x, int y) const;
  // The pixel under a design-pixel point (1080 x 1920, y up) for a window
  // that shows the design without letterboxing.
  Px AtDesign(float dx, float dy) const;
};

}  // namespace lf::testing
