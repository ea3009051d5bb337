/*
 * Builds an ordered list of possible data folders and picks the first that holds a wanted entry.
 * AssetDir and PrivacyPagePath each search for their own entry, so the two may come from different
 * folders. Nothing is cached: each call reads the environment and the disk again.
 */
#include "platform/DataDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lf {

namespace fs = std::filesystem;

std::string ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().string();
}

std::vector<std::string> DataDirCandidates() {
  std::vector<std::string> out;
#ifdef __EMSCRIPTEN__
  // The page's package is mounted at the root of its file system (/assets).
  out.push_back("/");
  return out;
#endif
  // The program's folder is replaced by its sibling: /opt/g/bin gives /opt/g/share/linefront.
  if (const std::string exe = ExecutableDir(); !exe.empty())
    out.push_back((fs::path(exe).parent_path() / "share" / "linefront").string());
  const char* env = std::getenv("XDG_DATA_DIRS");
  const std::string dirs = env && *env ? env : "/usr/local/share:/usr/share";
  size_t start = 0;
  // With "/a:/b" the ends are 2 and 5, giving "/a" and "/b"; start then becomes 6, past the size
  // of 5, and the loop stops.
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string d = dirs.substr(start, end - start);
    // Relative entries are ignored (XDG base directory rules).
    if (!d.empty() && d[0] == '/') out.push_back((fs::path(d) / "linefront").string());
    start = end + 1;
  }
  return out;
}

std::string FindDataDir(std::string_view entry) {
  const std::vector<std::string> dirs = DataDirCandidates();
  std::error_code ec;
  // The error_code overload makes an unreadable folder count as a miss instead of throwing.
  for (const std::string& d : dirs)
    if (fs::exists(fs::path(d) / entry, ec)) return d;
  return dirs.empty() ? std::string("share/linefront") : dirs.front();
}

std::string AssetDir() { return (fs::path(FindDataDir("assets")) / "assets").string(); }

std::string PrivacyPagePath() {
  return (fs::path(FindDataDir("privacy-policy.html")) / "privacy-policy.html").string();
}

}  // namespace lf
