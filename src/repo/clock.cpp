#include "repo/clock.h"

#include <ctime>

namespace brimla {

namespace {

std::string local_text(std::chrono::system_clock::time_point when, const char* pattern) {
  // Picks up a changed TZ; localtime_r alone keeps whatever zone it saw first.
  tzset();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (localtime_r(&seconds, &parts) == nullptr) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, pattern, &parts);
  return std::string(text, length);
}

}  // namespace

Clock system_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::string local_timestamp(std::chrono::system_clock::time_point when) {
  return local_text(when, "%Y-%m-%d %H:%M:%S");
}

std::string local_day(std::chrono::system_clock::time_point when) { return local_text(when, "%Y-%m-%d"); }

}  // namespace brimla
