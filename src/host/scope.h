#pragma once
// A URL scope: allow and deny patterns where "*" stands for any run of characters.

#include <string>
#include <string_view>
#include <vector>

namespace brimla::host {

class UrlScope {
 public:
  UrlScope() = default;
  UrlScope(std::vector<std::string> allow, std::vector<std::string> deny);

  // True when `url` matches an allow pattern and no deny pattern. The scheme is
  // compared without regard to case; URLs with whitespace or control characters
  // never match.
  bool allows(std::string_view url) const;

  const std::vector<std::string>& allow_patterns() const { return allow_; }

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

// Glob match of `text` against `pattern` ("*" matches any run, including none).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace brimla::host
