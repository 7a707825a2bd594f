/*
 * Lets GoogleTest print QuestFields as JSON when an assertion fails, and turns a calendar date
 * given in UTC into a system_clock time point for the sync tests.
 */
#pragma once
// Small helpers shared by the sync tests.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "support/quest_db.h"
#include "sync/fields.h"

namespace brimla::sync {

// Readable failures for fields.
inline void PrintTo(const QuestFields& fields, std::ostream* out) { *out << fields_to_json(fields).dump(); }

}  // namespace brimla::sync

namespace brimla::sync::testing_support {

using ::brimla::testing::ScopedTimeZone;

inline std::chrono::system_clock::time_point utc_instant(int year, int month, int day, int hour, int minute,
                                                         int second) {
  std::tm parts{};
  // tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2. timegm
  // below reads the fields as UTC whatever the local zone is.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

}  // namespace brimla::sync::testing_support
