#pragma once
// Conversions between instants and the quest service's local-time texts
// ("%Y-%m-%d %H:%M:%S", no zone), in the process's time zone (TZ as it is now).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brimla::sync {

using TimePoint = std::chrono::system_clock::time_point;

// The local-time text of `when`, whole seconds.
std::string local_text(TimePoint when);

// The instant a local-time text names; nullopt unless it has exactly that form.
// In a repeated hour (end of summer time) the zone's first reading is taken.
std::optional<TimePoint> from_local_text(std::string_view text);

// "%Y-%m-%dT%H:%M:%SZ" of `when` in UTC, whole seconds (for the status answer).
std::string utc_text(TimePoint when);

}  // namespace brimla::sync
