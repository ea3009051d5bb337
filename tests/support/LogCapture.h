// LogCapture: the server's log lines kept for a test, which may read them
// while the server's threads still write. The text has a lock of its own (the
// sink's is inside the logging library, where the race detector cannot see it).
//
//   auto log = std::make_shared<LogCapture>();
//   opts.logger = std::make_shared<spdlog::logger>("rooms-test", log);
//   ... log->Text() ...
//   log->WaitFor("room #", 5s);  // a line written after what the test saw
#pragma once

#include <chrono>
#include <condition_variable>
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
  // Whether `part` is in the text by then: the server logs on a thread of its
  // own, after what it sent, so a line may come a moment after its message.
  bool WaitFor(const std::string& part, std::chrono::milliseconds within) const {
    std::unique_lock lk(textMu_);
    return grew_.wait_for(lk, within, [&] { return text_.find(part) != std::string::npos; });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    {
      std::lock_guard lk(textMu_);
      text_.append(line.data(), line.size());
    }
    grew_.notify_all();
  }
  void flush_() override {}

 private:
  mutable std::mutex textMu_;
  mutable std::condition_variable grew_;
  std::string text_;
};

}  // namespace lf::test
