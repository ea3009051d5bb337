// LogCapture: the server's log lines kept for a test, which may read them
// while the server's threads still write. The text has a lock of its own (the
// sink's is inside the logging library, where the race detector cannot see it).
//
//   auto log = std::make_shared<LogCapture>();
//   opts.logger = std::make_shared<spdlog::logger>("rooms-test", log);
//   ... log->Text() ...
#pragma once

#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace lf::test {

class LogCapture final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string Text() const {
    std::lock_guard lk(textMu_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::lock_guard lk(textMu_);
    text_.append(line.data(), line.size());
  }
  void flush_() override {}

 private:
  mutable std::mutex textMu_;
  std::string text_;
};

}  // namespace lf::test
