#pragma once
// Semantic Versioning 2.0 versions and the order in which releases are compared.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brimla::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, after "-"
  std::vector<std::string> build;  // build metadata identifiers, after "+"

  // The canonical text: "1.2.3-pre.1+build.5".
  std::string text() const;
};

// Parses a strict semantic version (no leading "v", no leading zeros in numbers).
// Fails with a description of what is wrong.
std::expected<Version, std::string> parse_version(std::string_view text);

// Semantic Versioning precedence; when that ties, the build metadata decides
// (identifiers one by one, numeric below alphanumeric, none below any).
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace brimla::update
