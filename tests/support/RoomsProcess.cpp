/*
 * Runs the room server as a child process and learns its port from a file the child writes. Start
 * creates a temporary folder, forks, and polls until the port appears, the child exits or ten
 * seconds pass. The pid, port and folder it records are what the other methods work from, so they
 * need a started child. Stop ends the child gently and clears the pid; if it was not called or
 * timed out, the destructor kills the child before removing the folder.
 */
#include "tests/support/RoomsProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lf::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string RoomsBinary() {
  if (const char* e = std::getenv("LINEFRONT_ROOMS_BIN"); e && *e) return e;
  std::error_code ec;
  // Test programs live in <build>/tests, the server in <build>/server.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "server" / "linefront-rooms").string();
}

RoomsProcess::~RoomsProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool RoomsProcess::Start(const std::vector<std::string>& extra, std::string& why, Options o) {
  const std::string bin = RoomsBinary();
  if (!fs::exists(bin)) {
    why = "linefront-rooms is not built at " + bin + " (build the linefront-rooms target)";
    return false;
  }
  char tmpl[] = "/tmp/linefront-hostile-XXXXXX";
  if (!mkdtemp(tmpl)) {
    why = "no temporary folder";
    return false;
  }
  dir_ = tmpl;
  const std::string portFile = dir_ + "/port";
  std::vector<std::string> args = {bin, "--port-file", portFile};
  // The defaults go in only where `extra` lacks the flag, so none is passed twice. Port 0 lets the
  // kernel pick a free port, which is why the port file is needed.
  if (std::find(extra.begin(), extra.end(), "--listen") == extra.end())
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
  if (std::find(extra.begin(), extra.end(), "--log-level") == extra.end())
    args.insert(args.end(), {"--log-level", std::getenv("LF_TEST_SERVER_LOG") ? "debug" : "error"});
  args.insert(args.end(), extra.begin(), extra.end());
  // Set before the fork, so that the child opens the same path that Log() later reads in the
  // parent.
  if (o.stderrFd == -2) logPath_ = dir_ + "/server.log";
  pid_ = fork();
  if (pid_ == 0) {
    if (o.stderrFd >= 0) dup2(o.stderrFd, 2);
    if (!logPath_.empty()) {
      const int fd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // The copy on descriptor 2 does not inherit O_CLOEXEC: it survives execv while the original
      // closes.
      if (fd >= 0) dup2(fd, 2);
    }
    if (o.fdLimit > 0) {
      rlimit r{};
      getrlimit(RLIMIT_NOFILE, &r);
      r.rlim_cur = static_cast<rlim_t>(o.fdLimit);
      setrlimit(RLIMIT_NOFILE, &r);
    }
    // A sanitizer build would hold freed memory back in its quarantine, which is not growth.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // Reached only when execv fails; _exit keeps the child from running the exit handlers and
    // flushing the stdio buffers copied from the test.
    _exit(127);
  }
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    std::ifstream f(portFile);
    int p = 0;
    // While the file is missing or still empty the extraction fails, and the loop tries again.
    if (f >> p && p > 0) {
      port_ = static_cast<uint16_t>(p);
      return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why = "linefront-rooms exited at start: " + Log();
      return false;
    }
    poll(nullptr, 0, 10);
  }
  why = "linefront-rooms wrote no port within 10 s";
  return false;
}

std::string RoomsProcess::Log() const {
  std::ifstream f(logPath_);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool RoomsProcess::Alive() const { return pid_ > 0 && kill(pid_, 0) == 0; }

long RoomsProcess::RssKb() const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // "VmRSS:" is six characters, so strtol starts just after it, skips the blanks and stops at the
  // unit.
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

bool RoomsProcess::Sanitized() const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/maps");
  std::string line;
  while (std::getline(f, line))
    for (const char* runtime : {"libasan", "libclang_rt.asan", "libtsan", "libclang_rt.tsan"})
      if (line.find(runtime) != std::string::npos) return true;
  return false;
}

int RoomsProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal is told apart as 128 plus its number: SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    poll(nullptr, 0, 10);
  }
  // The pid is kept here, so the destructor still kills and reaps the child.
  return -2;
}

}  // namespace lf::test
