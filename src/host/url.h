#pragma once
// Small URL helpers shared by the window, the document service, the devhost and
// the sync; plain text work, no parser library.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace brimla::host {

// The origin ("scheme://host[:port]") of an absolute URL, lower-cased scheme and
// host, without user information; empty when `url` has no authority.
inline std::string origin_of(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string origin(url.substr(0, colon + 3));
  origin += rest;
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

// The raw query of a URL or request target: after the first "?", before any "#";
// empty without one.
inline std::string_view query_of(std::string_view url) {
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return {};
  url.remove_prefix(mark + 1);
  return url.substr(0, url.find('#'));
}

// `text` with its %XX escapes decoded to bytes; a "%" not followed by two hex
// digits stays as it is.
inline std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex(text[i + 1]);
      const int low = hex(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

}  // namespace brimla::host
