#pragma once
// The host's clock and the local-time texts the quest service writes. The clock
// is injected so that callers (and tests) decide what "now" is; the database's
// own clock is never used.

#include <chrono>
#include <functional>
#include <string>

namespace brimla {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The real wall clock.
Clock system_clock();

// "%Y-%m-%d %H:%M:%S" of `when` in the process's local time zone (TZ as it is now).
std::string local_timestamp(std::chrono::system_clock::time_point when);

// "%Y-%m-%d" of `when` in the process's local time zone.
std::string local_day(std::chrono::system_clock::time_point when);

}  // namespace brimla
