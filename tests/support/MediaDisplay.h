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

// The GL driver, fontconfig, SDL and D-Bus keep caches for the life of the
// process that the leak checker would report; they are not ours. Each test
// program that opens windows or sound states this once, at file scope.
#define LF_MEDIA_LEAK_SUPPRESSIONS()                                                                        \
  extern "C" const char* __lsan_default_suppressions() {                                                  \
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\nleak:libGLX\nleak:libGL.so\nleak:libfontconfig\n" \
           "leak:libX11\nleak:libxcb\nleak:libSDL2\nleak:libdbus\nleak:libasound\nleak:libglapi\n";         \
  }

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
