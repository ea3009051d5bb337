// The room server's JSON log (--log-format json): every line one JSON object
// that parses, whatever bytes the message held.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "server/JsonLog.h"

namespace {

// Logs awkward messages through the formatter into a string, then parses each line back and
// compares fields.
TEST(ServerJsonLog, EveryLineParsesAndKeepsLevelLoggerAndMessage) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  spdlog::logger log("rooms", sink);
  log.set_level(spdlog::level::trace);
  log.set_formatter(std::make_unique<lf::rooms::JsonLogFormatter>());
  // U+FFFD, the replacement character, in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  struct Case { spdlog::level::level_enum level; const char* name; std::string msg; std::string read; };
  // Valid text must come back unchanged, and invalid bytes as replacement characters. In the debug
  // case 0xC3 lacks its second byte and gives one, the "(" after it survives, 0xFF gives another,
  // and the zero byte is kept. The cut three-byte character gives one for both its bytes.
  const std::vector<Case> cases = {
      {spdlog::level::info, "info", "listening on 127.0.0.1:7750 (2 threads)", "listening on 127.0.0.1:7750 (2 threads)"},
      {spdlog::level::warn, "warning", "room \"a\\b\"\n\tnext", "room \"a\\b\"\n\tnext"},
      {spdlog::level::err, "error", "name \xE5\xAF\xBE\xE6\x88\xA6 ok", "name \xE5\xAF\xBE\xE6\x88\xA6 ok"},
      {spdlog::level::debug, "debug", std::string("bad \xC3(\xFF") + '\0' + "end", "bad " + R + "(" + R + std::string("\0end", 4)},
      {spdlog::level::trace, "trace", "cut \xE3\x81", "cut " + R},
  };
  // Passed as an argument, so braces in a message would not be read as a format.
  for (const Case& c : cases) log.log(c.level, "{}", c.msg);
  std::istringstream in(out.str());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // A newline left unescaped in a message would split its line and raise this count.
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // With exceptions off, a bad line yields a discarded value, and the failure can print it.
    const auto j = nlohmann::json::parse(lines[i], nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << lines[i];
    EXPECT_EQ(j.value("level", ""), cases[i].name);
    EXPECT_EQ(j.value("logger", ""), "rooms");
    EXPECT_EQ(j.value("msg", ""), cases[i].read);
    const std::string time = j.value("time", "");
    ASSERT_EQ(time.size(), 24u) << time;  // 2026-12-24T18:00:00.123Z
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time.back(), 'Z');
    EXPECT_TRUE(j.contains("thread") && j["thread"].is_number());
  }
}

}  // namespace
