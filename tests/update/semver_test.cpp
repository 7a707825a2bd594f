/*
 * Checks version parsing, ordering and text output through literal version strings. Ordering goes
 * beyond semantic version precedence: when that ties, build metadata decides, so "0.1.6" is lower
 * than "0.1.6+build.2". The second test lists text that must not parse.
 */
#include <gtest/gtest.h>

#include "update/semver.h"

namespace brimla::update {
namespace {

// Failure to parse is recorded without ending the test, and a default Version stands in so the
// comparisons can go on.
Version v(const char* text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(Version{});
}

TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
  // Each pair: the left one is lower.
  const std::pair<const char*, const char*> lower[] = {
      {"0.1.6", "0.2.0"},
      {"0.1.6", "0.1.7-beta.1"},
      {"0.1.6-beta.1", "0.1.6"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.9.99", "0.10.0"},
      {"0.1.6", "0.1.6+build.2"},
      {"0.1.6+build.2", "0.1.6+build.10"},
      {"0.1.6+2", "0.1.6+02"},
      {"0.1.6+9", "0.1.6+a"},
      {"0.1.6+a", "0.1.6+a.0"},
      {"0.1.6+A", "0.1.6+a"},
      {"0.1.6-beta+zzz", "0.1.6"},
  };
  // Both directions are checked, so a comparison that answers "less" for every pair fails.
  for (const auto& [a, b] : lower) {
    EXPECT_EQ(compare_versions(v(a), v(b)), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(compare_versions(v(b), v(a)), std::strong_ordering::greater) << b << " > " << a;
  }
  EXPECT_EQ(compare_versions(v("0.1.6+b.1"), v("0.1.6+b.1")), std::strong_ordering::equal);
  EXPECT_EQ(v("1.2.3-rc.1+build.7").text(), "1.2.3-rc.1+build.7");
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
  // The last text has a 20-digit major number, too large for 64 bits.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "v1.2.3",
                           "1.2.3-ä", " 1.2.3", "1.2.x", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(text).has_value()) << text;
}

}  // namespace
}  // namespace brimla::update
