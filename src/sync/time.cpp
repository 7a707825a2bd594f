/*
 * Converts instants to text and back through the C library's calendar functions, dropping
 * fractions of a second. Both local-time functions call tzset first, because localtime_r need not
 * reread TZ by itself; the UTC text does not depend on the zone.
 */
#include "sync/time.h"

#include <cstdio>
#include <ctime>

namespace brimla::sync {

std::string local_text(TimePoint when) {
  tzset();  // follow a changed TZ
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (localtime_r(&seconds, &parts) == nullptr) return {};
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts));
}

std::optional<TimePoint> from_local_text(std::string_view text) {
  if (text.size() != 19) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // The character required at position i, or 0 where a digit is required. This check lets
    // number() subtract '0' unchecked.
    const char separator = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : 0;
    if (separator ? text[i] != separator : !digit) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  tzset();
  std::tm parts{};
  parts.tm_year = number(0, 4) - 1900;
  parts.tm_mon = number(5, 2) - 1;
  parts.tm_mday = number(8, 2);
  parts.tm_hour = number(11, 2);
  parts.tm_min = number(14, 2);
  parts.tm_sec = number(17, 2);
  // Lets mktime decide from the zone's rules whether summer time applies.
  parts.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&parts);
  // Minus one is both mktime's failure value and the second before the epoch, so with the year
  // 1969 it is accepted as a time.
  if (seconds == static_cast<std::time_t>(-1) && parts.tm_year != 69) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

std::string utc_text(TimePoint when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return {};
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
}

}  // namespace brimla::sync
