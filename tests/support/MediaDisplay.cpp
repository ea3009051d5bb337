#include "tests/support/MediaDisplay.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

namespace lf::testing {

namespace {

// The private X server of this test process, stopped when the process ends.
struct PrivateX {
  pid_t pid = 0;
  ~PrivateX() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

PrivateX& Server() {
  static PrivateX x;  // test helper: one server per test process
  return x;
}

std::string FindXvfb() {
  for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

}  // namespace

// Holds one connection to the X server for the rest of the process: a server
// whose last client leaves resets, and refuses new windows while it does. A
// server that is resetting (another test process just ended) is waited for.
Display Connect() {
  static bool connected = false;  // test helper: one connection per test process
  if (connected) return Display{true, false, {}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string why;
  while (std::chrono::steady_clock::now() < deadline) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      connected = true;
      return Display{true, false, {}};
    }
    why = SDL_GetError();
    pollfd none{};
    poll(&none, 0, 100);
  }
  return Display{false, false, "no X display could be reached: " + why};
}

Display EnsureDisplay() {
  setenv("SDL_VIDEODRIVER", "x11", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto fail = [](std::string why) { return Display{false, false, std::move(why)}; };
  if (const char* d = std::getenv("DISPLAY"); d && *d) return Connect();
  if (Server().pid > 0) return fail("the private Xvfb did not come up");
  const std::string xvfb = FindXvfb();
  if (xvfb.empty()) return Display{false, true, "no DISPLAY and Xvfb is not installed (apt-get install xvfb)"};
  int fds[2];
  if (pipe(fds) != 0) return fail("no pipe for Xvfb");
  const std::string fd = std::to_string(fds[1]);
  std::string a0 = xvfb, a1 = "-displayfd", a2 = fd, a3 = "-screen", a4 = "0", a5 = "1280x1024x24", a6 = "-nolisten",
              a7 = "tcp", a8 = "-noreset";
  // -noreset: a server that resets whenever its last client leaves refuses
  // the next window for a moment.
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(), a8.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, xvfb.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) { close(fds[0]); return fail("Xvfb could not be started"); }
  Server().pid = pid;
  // Xvfb writes the display number it took once it is ready.
  std::string num;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    num.push_back(c);
  }
  close(fds[0]);
  if (num.empty()) return fail("Xvfb did not report a display");
  setenv("DISPLAY", (":" + num).c_str(), 1);
  return Connect();
}

int Frame::Px::Max() const { return std::max({r, g, b}); }
int Frame::Px::Min() const { return std::min({r, g, b}); }

Frame::Px Frame::At(int x, int y) const {
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  const size_t i = (static_cast<size_t>(y) * w + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

Frame::Px Frame::AtDesign(float dx, float dy) const {
  const float s = w / 1080.0f;
  return At(static_cast<int>(dx * s), static_cast<int>((1920.0f - dy) * s));
}

}  // namespace lf::testing
