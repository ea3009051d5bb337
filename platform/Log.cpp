/*
 * Sends each line to an spdlog logger and also keeps its text in memory, where Contains and Count
 * search it. Keeping does not depend on the sink, so a logger with stderr off can still be read
 * back.
 */
#include "platform/Log.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace lf {

namespace {
constexpr size_t kKeptLines = 4096;
}

Log::Log(std::string name, bool toStderr) {
  spdlog::sink_ptr sink;
  if (toStderr)
    sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  else
    sink = std::make_shared<spdlog::sinks::null_sink_mt>();
  // Not registered in spdlog's registry: each App owns its logger outright.
  logger_ = std::make_shared<spdlog::logger>(std::move(name), std::move(sink));
  logger_->set_pattern("%H:%M:%S.%e [%n] %^%l%$ %v");
}

Log::~Log() = default;

// At 4096 lines the oldest 2048 go at once, leaving 2049 after the new one; dropping one per call
// would shift the whole vector each time.
void Log::Keep(std::string_view text) {
  if (lines_.size() >= kKeptLines) lines_.erase(lines_.begin(), lines_.begin() + kKeptLines / 2);
  lines_.emplace_back(text);
}

void Log::Info(std::string_view tag, std::string_view text) {
  Keep(text);
  // The text is passed as an argument, not as the format, so braces in it are printed as they are.
  logger_->info("{}: {}", tag, text);
}
void Log::Warn(std::string_view tag, std::string_view text) {
  Keep(text);
  logger_->warn("{}: {}", tag, text);
}
void Log::Error(std::string_view tag, std::string_view text) {
  Keep(text);
  logger_->error("{}: {}", tag, text);
}

bool Log::Contains(std::string_view text) const { return Count(text) > 0; }

// Counts lines, not occurrences: a line holding the text twice adds one. An empty text matches
// every kept line.
int Log::Count(std::string_view text) const {
  int n = 0;
  for (const auto& l : lines_)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace lf
