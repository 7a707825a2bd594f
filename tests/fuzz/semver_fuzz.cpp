// Version parsing and release order, fed up to three lines of text. The parser
// is strict, so an accepted text is already canonical; the order must be a
// total order in which only the same text compares equal.

#include <compare>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "update/semver.h"

namespace {

using brimla::update::compare_versions;
using brimla::update::Version;

void check(bool holds) {
  if (!holds) std::abort();
}

std::optional<Version> parsed(std::string_view text) {
  auto version = brimla::update::parse_version(text);
  if (!version) {
    check(!version.error().empty());
    return std::nullopt;
  }
  check(version->text() == text);
  // The canonical text reads back as the same version.
  auto again = brimla::update::parse_version(version->text());
  check(again && again->major == version->major && again->minor == version->minor &&
        again->patch == version->patch && again->pre == version->pre && again->build == version->build);
  return std::move(*version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Version> versions;
  for (int i = 0; i < 3 && !input.empty(); ++i) {
    const auto end = input.find('\n');
    if (auto version = parsed(input.substr(0, end))) versions.push_back(std::move(*version));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  for (const auto& a : versions)
    for (const auto& b : versions) {
      const auto ab = compare_versions(a, b);
      check(ab == (0 <=> compare_versions(b, a)));
      // Builds decide ties too, so equal means the very same version.
      check((ab == 0) == (a.text() == b.text()));
      for (const auto& c : versions) {
        const auto bc = compare_versions(b, c), ac = compare_versions(a, c);
        if (ab <= 0 && bc <= 0) check(ac <= 0);
        if (ab < 0 && bc <= 0) check(ac < 0);
      }
    }
  return 0;
}
