/*
 * Picks file names for match records and keeps their folder bounded, using the time stamp in each
 * name as the only index; no record is opened here. Listing and pruning share one name filter and
 * one sort, so a file that does not fit the pattern is neither listed nor removed. A request for a
 * new record makes the folder, prunes it, then builds a name that is still free.
 */
#include "platform/KeptRecords.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "records";
constexpr std::string_view kSuffix = ".jsonl";

// The bounds check comes first, so a short name gives false. A count of zero gives true, so
// callers must rule out an empty run themselves.
bool Digits(const std::string& s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The kept records' names, oldest first.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error_code forms a missing or unreadable folder ends the loop instead of throwing,
  // and gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    const std::string name = it->path().filename().string();
    if (IsKeptRecordName(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

bool IsKeptRecordName(const std::string& n) {
  // yyyymmdd-hhmmss-mmm[-k].jsonl
  if (n.size() < 19 + kSuffix.size() || n.compare(n.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return false;
  if (!Digits(n, 0, 8) || n[8] != '-' || !Digits(n, 9, 6) || n[15] != '-' || !Digits(n, 16, 3)) return false;
  const size_t rest = n.size() - kSuffix.size();
  if (rest == 19) return true;
  // For 20270104-173512-345-2.jsonl rest is 21, so one digit is checked at index 20; rest > 20
  // refuses a bare trailing dash.
  return n[19] == '-' && rest > 20 && Digits(n, 20, rest - 20);
}

std::string KeptRecordsFolder(const std::string& profile) {
  return fs::path(SettingsStore::ProfilePath(profile)).parent_path().append("records").string();
}

void PruneKeptRecords(const std::string& folder, int keep, Log& log) {
  std::vector<std::string> names = Names(folder);
  const size_t allowed = static_cast<size_t>(std::max(keep, 0));
  // Adding on the left avoids unsigned wraparound when there are fewer names than allowed. With 22
  // names and 19 allowed, indices 0 to 2 go.
  for (size_t i = 0; i + allowed < names.size(); ++i) {
    std::error_code ec;
    fs::remove(fs::path(folder) / names[i], ec);
    if (ec) log.Warnf(kTag, "old match record {} could not be removed: {}", names[i], ec.message());
  }
}

std::string NewKeptRecord(const std::string& folder, Log& log) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    log.Errorf(kTag, "the records folder {} cannot be made; this match is not kept", folder);
    return {};
  }
  PruneKeptRecords(folder, kKeptRecords - 1, log);
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // UTC keeps a daylight saving change from sorting a newer match before an older one.
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = fmt::format("{}-{:03}", stamp, ms);
  std::string name = base + std::string(kSuffix);
  for (int k = 2; fs::exists(fs::path(folder) / name, ec) && k < 1000; ++k)
    name = fmt::format("{}-{}{}", base, k, kSuffix);
  return (fs::path(folder) / name).string();
}

std::vector<std::string> ListKeptRecords(const std::string& folder) {
  std::vector<std::string> names = Names(folder);
  std::vector<std::string> out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out.push_back((fs::path(folder) / *it).string());
  return out;
}

}  // namespace lf
