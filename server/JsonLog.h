// --log-format json: one JSON object a line for log collectors,
//   {"time":"2026-12-24T18:00:00.123Z","level":"info","logger":"rooms","thread":1234,"msg":"..."}
// Messages are escaped so that every line is valid JSON in valid UTF-8
// (bytes that are not UTF-8 become U+FFFD). Set it on any logger or sink:
//   logger->set_formatter(std::make_unique<lf::rooms::JsonLogFormatter>());
#pragma once

#include <memory>

#include <spdlog/formatter.h>

namespace lf::rooms {

class JsonLogFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<JsonLogFormatter>(); }
};

}  // namespace lf::rooms
