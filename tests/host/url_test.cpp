/*
 * Checks two text helpers for URLs: origin_of keeps the scheme, host and port in lower case and
 * gives an empty string when scheme or host is lacking; percent_decode turns valid escapes into
 * bytes and leaves the rest as it is.
 */
#include "host/url.h"

#include <gtest/gtest.h>

namespace brimla::host {
namespace {

TEST(Url, OriginOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://User@Example.com:8080/a?b", "https://example.com:8080"},
      {"brimla://localhost/", "brimla://localhost"},
      {"brimla://localhost", "brimla://localhost"},
      {"http://127.0.0.1:5173?x#y", "http://127.0.0.1:5173"},
      {"https://[::1]:5232/dav/", "https://[::1]:5232"},
      {"https://a:b@c@example.com/", "https://example.com"},
      {"mailto:x", ""},
      {"://host/", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

TEST(Url, PercentDecode) {
  // std::string can hold the zero byte of %00, where a C string would end. In %%41 the first %
  // starts no escape and stays, and the second decodes to A.
  const std::pair<std::string, std::string> cases[] = {
      {"/a%20b", "/a b"},
      {"%41%4a%6A", "AJj"},
      {"%e2%82%ac", "\xe2\x82\xac"},
      {"%00", std::string(1, '\0')},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"plugin%3Aupdater%7Ccheck", "plugin:updater|check"},
      {"", ""},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percent_decode(text), decoded) << text;
}

}  // namespace
}  // namespace brimla::host
