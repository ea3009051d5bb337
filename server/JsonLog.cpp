/*
 * Builds each log record as one JSON line with a UTC timestamp and appends it to the buffer the
 * logger passes in, keeping no state between calls.
 */
#include "server/JsonLog.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>

#include "base/JsonText.h"

namespace lf::rooms {

void JsonLogFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  using namespace std::chrono;
  const auto since = msg.time.time_since_epoch();
  const std::time_t secs = static_cast<std::time_t>(duration_cast<seconds>(since).count());
  // The part of the second that secs drops: 1500 ms since the epoch gives secs 1 and millis 500.
  const auto millis = duration_cast<milliseconds>(since).count() % 1000;
  std::tm utc{};
  gmtime_r(&secs, &utc);
  const auto level = spdlog::level::to_string_view(msg.level);
  // The logger and msg placeholders stand without quotes because JsonQuote has to supply them; the
  // level is quoted here and written unescaped.
  fmt::format_to(std::back_inserter(dest),
                 "{{\"time\":\"{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z\",\"level\":\"{}\",\"logger\":{},"
                 "\"thread\":{},\"msg\":{}}}\n",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis,
                 std::string_view(level.data(), level.size()),
                 JsonQuote(std::string_view(msg.logger_name.data(), msg.logger_name.size())), msg.thread_id,
                 JsonQuote(std::string_view(msg.payload.data(), msg.payload.size())));
}

}  // namespace lf::rooms
