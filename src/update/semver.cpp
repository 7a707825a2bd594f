/*
 * Reads semantic versions into numbers and identifier lists, writes them back as text and orders
 * two of them. Parsing cuts the text from its end, first the build metadata and then the
 * pre-release, before checking the pieces one by one. The comparison goes through the three core
 * numbers, the pre-release and the build metadata, and stops at the first difference. Identifiers
 * made of digits are compared by value without being converted, so their length has no limit.
 */
#include "update/semver.h"

#include <algorithm>

namespace brimla::update {

namespace {

// The emptiness test is needed because all_of is true for an empty range.
bool is_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }); }

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  // Empty parts are kept: `a..b` gives `a`, an empty part and `b`. The callers rely on this to
  // refuse doubled or trailing dots.
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return std::unexpected("invalid " + std::string(what) + " version number `" + std::string(s) + "`");
  // A lone 0 is valid, but 01 is not.
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so that `value` cannot wrap. With 1844674407370955161 read so far,
    // a next digit of 5 gives exactly the 64-bit maximum and passes, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::unexpected("value of " + std::string(what) + " version number exceeds 64 bits");
    value = value * 10 + digit;
  }
  return value;
}

// Numbers of any length compared by value: fewer significant digits is smaller.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  const std::string_view x = strip(a), y = strip(b);
  // Without leading zeros the longer number is larger, so 10 beats 9. At equal length the order of
  // the characters is also the order of the values.
  if (x.size() != y.size()) return x.size() <=> y.size();
  if (const int c = x.compare(y); c != 0) return c <=> 0;
  return std::strong_ordering::equal;
}

// `leading_zeros_count` makes 1 lower than 01 instead of equal. It matters for build metadata,
// where the parser accepts leading zeros.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                         bool leading_zeros_count) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = is_digits(a[i]), nb = is_digits(b[i]);
    if (na && nb) {
      if (auto c = compare_numeric(a[i], b[i]); c != 0) return c;
      // Equal values: the one written with fewer leading zeros is lower.
      if (leading_zeros_count && a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (const int c = a[i].compare(b[i]); c != 0) {
      // Plain character order, so upper case sorts before lower case: `Beta` is lower than
      // `alpha`.
      return c <=> 0;
    }
  }
  // All shared positions tie, so the longer list is higher: `alpha` is below `alpha.1`.
  return a.size() <=> b.size();
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
  Version v;
  std::string_view rest = text;
  std::string_view build, pre;
  // The plus must be looked for before the dash, since build metadata may itself hold dashes: in
  // `1.0.0+a-b` there is no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (build.empty()) return std::unexpected(std::string("empty identifier segment in build metadata"));
  }
  // Only the first dash separates; later ones belong to the identifiers, so `1.0.0-a-b` has the
  // single identifier `a-b`.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (pre.empty()) return std::unexpected(std::string("empty identifier segment in pre-release identifier"));
  }
  const auto core = split(rest, '.');
  if (core.size() != 3)
    return std::unexpected("unexpected version form `" + std::string(text) + "`, expected major.minor.patch");
  auto major = parse_number(core[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(core[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(core[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (!pre.empty()) {
    for (std::string_view id : split(pre, '.')) {
      if (!is_identifier(id)) return std::unexpected("invalid pre-release identifier `" + std::string(id) + "`");
      if (is_digits(id) && id.size() > 1 && id[0] == '0')
        return std::unexpected(std::string("invalid leading zero in pre-release identifier"));
      v.pre.emplace_back(id);
    }
  }
  if (!build.empty()) {
    for (std::string_view id : split(build, '.')) {
      if (!is_identifier(id)) return std::unexpected("invalid build metadata identifier `" + std::string(id) + "`");
      v.build.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release is lower than the release itself.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Here both versions have a pre-release or neither has one; two empty lists tie and leave the
  // decision to the build metadata.
  if (auto c = compare_identifiers(a.pre, b.pre, false); c != 0) return c;
  return compare_identifiers(a.build, b.build, true);
}

}  // namespace brimla::update
