/*
 * Vets an address, records it and starts xdg-open on it in a child process. OpenUrl makes the
 * checks and reaches Launch only when the launch flag is set. Launch keeps the child's pid in
 * children_, and the next Launch reaps those that have ended.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>

#include "platform/Backends.h"
#include "platform/DataDir.h"
#include "platform/Log.h"

extern char** environ;

namespace lf {

namespace {
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

Browser::Browser(Log& log) : log_(log) {}

std::string Browser::BundledPrivacyPage() {
  return "file://" + PrivacyPagePath();
}

bool Browser::OpenUrl(const std::string& url) {
  const bool web = StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "http://") ||
                   url == BundledPrivacyPage();
  bool clean = !url.empty() && url.size() <= 2048;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) clean = false;
  if (!web || !clean) {
    log_.Warn("browser", "refused to open an address that is not a plain http or https URL or the bundled privacy page");
    return false;
  }
  // Recorded before the launch flag is looked at, so runs that start no process still see the
  // address.
  opened.push_back(url);
  if (!launch) return true;
  return Launch(url);
}

// waitpid with WNOHANG returns 0 while a child runs, which keeps its pid; an ended child or an
// error drops it.
bool Browser::Launch(const std::string& url) {
  // Reap earlier openers that have finished (only our own children).
  std::erase_if(children_, [](int p) { return waitpid(p, nullptr, WNOHANG) != 0; });
  std::string prog = "xdg-open";
  char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    log_.Error("browser", "could not start xdg-open");
    return false;
  }
  children_.push_back(pid);
  return true;
}

}  // namespace lf
