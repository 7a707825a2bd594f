/*
 * Checks that times are written in the zone TZ names, and that quest ids have the form of version
 * 7 UUIDs without repeats.
 */
#include "repo/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "repo/quest_id.h"
#include "support/quest_db.h"

namespace brimla {
namespace {

TEST(Clock, TextsAreInTheLocalZone) {
  std::tm utc{};
  utc.tm_year = 2025 - 1900;
  utc.tm_mon = 2;
  utc.tm_mday = 16;
  utc.tm_hour = 23;
  utc.tm_min = 30;
  utc.tm_sec = 5;
  // timegm reads the fields as UTC whatever TZ says; the 999 ms must be cut off, not rounded up to
  // second 06.
  const auto instant = std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(999);
  struct Case {
    const char* tz;
    const char* timestamp;
    const char* day;
  };
  // JST is nine hours ahead, so the day becomes the 17th; PST8PDT is already on daylight time,
  // seven hours behind.
  for (const Case& c : {Case{"UTC0", "2025-03-16 23:30:05", "2025-03-16"},
                        Case{"JST-9", "2025-03-17 08:30:05", "2025-03-17"},
                        Case{"PST8PDT", "2025-03-16 16:30:05", "2025-03-16"}}) {
    testing::ScopedTimeZone zone(c.tz);
    EXPECT_EQ(local_timestamp(instant), c.timestamp) << c.tz;
    EXPECT_EQ(local_day(instant), c.day) << c.tz;
  }
}

TEST(QuestId, Version7VariantAndDistinct) {
  const auto now = std::chrono::system_clock::now();
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    // Every id gets the same instant, so the time alone cannot keep them distinct.
    auto id = new_quest_id(now);
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(id->size(), 36u);
    EXPECT_EQ((*id)[14], '7');
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace brimla
