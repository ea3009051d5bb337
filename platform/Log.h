// One logger per App, through spdlog. Lines are UTF-8 (several of the game's
// texts are Japanese) and carry a subsystem tag: log.Info("net", "...").
//
// There is no global logger: two Apps in one process (the two-copy tests) each
// log under their own name, and a test can read back what was logged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace spdlog { class logger; }

namespace lf {

class Log {
 public:
  explicit Log(std::string name, bool toStderr = true);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Info(std::string_view tag, std::string_view text);
  void Warn(std::string_view tag, std::string_view text);
  void Error(std::string_view tag, std::string_view text);

  template <class... A> void Infof(std::string_view tag, fmt::format_string<A...> f, A&&... a) {
    Info(tag, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A> void Warnf(std::string_view tag, fmt::format_string<A...> f, A&&... a) {
    Warn(tag, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A> void Errorf(std::string_view tag, fmt::format_string<A...> f, A&&... a) {
    Error(tag, fmt::format(f, std::forward<A>(a)...));
  }

  // Every line logged so far (text only, without tag), kept for tests and
  // capped so a long session does not grow without bound.
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Contains(std::string_view text) const;
  int Count(std::string_view text) const;
  void ClearLines() { lines_.clear(); }

 private:
  void Keep(std::string_view text);
  std::shared_ptr<spdlog::logger> logger_;
  std::vector<std::string> lines_;
};

}  // namespace lf
