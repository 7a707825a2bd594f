/*
 * Decides whether a URL falls within a scope. The URL is screened for blanks and control bytes,
 * its scheme is lower-cased, and the result is matched against both lists. A deny match outweighs
 * any allow match, and an empty allow list admits nothing.
 */
#include "host/scope.h"

#include <algorithm>
#include <cctype>

namespace brimla::host {

UrlScope::UrlScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point: linear in practice.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star swallows one more character and matching resumes behind it.
      // With "*ab" and "aab", the second "a" fails against "b", so the star takes the first "a"
      // and "ab" then matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool UrlScope::allows(std::string_view url) const {
  if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
  // Schemes are case-insensitive; lower-case the scheme so "HTTPS://" counts as "https://".
  std::string normal(url);
  if (const auto colon = normal.find(':'); colon != std::string::npos)
    std::transform(normal.begin(), normal.begin() + static_cast<std::ptrdiff_t>(colon), normal.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto matches = [&](const std::string& pattern) { return glob_match(pattern, normal); };
  return std::ranges::any_of(allow_, matches) && std::ranges::none_of(deny_, matches);
}

}  // namespace brimla::host
