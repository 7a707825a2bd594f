#include <gtest/gtest.h>

#include "update/base64.h"
#include "update/minisign.h"
#include "update/release_fixture.h"

namespace brimla::update {
namespace {

using testing::base64;
using testing::SigningKey;

TEST(Minisign, AcceptsOnlyThePackageAsSignedByTheConfiguredKey) {
  const SigningKey ours, theirs;
  const std::string package = "the package bytes";
  const std::string signature = ours.sign(package);
  // A signature file whose trusted comment was changed after signing.
  std::string file = *base64_decode(signature);
  file.replace(file.find("timestamp:"), 10, "timestamp:9");
  struct Case {
    const char* name;
    std::string data, signature;
    bool ok;
    std::string error = {};
  } cases[] = {
      {"current algorithm", package, signature, true},
      {"legacy algorithm", package, ours.sign(package, true), true},
      {"empty package", "", ours.sign(""), true},
      {"another key", package, theirs.sign(package), false, "Incompatible key identifiers: the package was signed with another key"},
      {"package changed after signing", package + "!", signature, false, "Signature verification failed"},
      {"trusted comment changed", package, base64(file), false,
       "Signature verification failed: the trusted comment does not match"},
      {"bad Base64", package, signature.substr(1), false},
      {"no padding", package, "YQ", false},
      {"stray bits", package, "YR==", false},
      {"not UTF-8", package, base64("\xff\xfe not text"), false,
       "The signature \"" + base64("\xff\xfe not text") +
           "\" could not be decoded: it must be valid Base64 and the contents of the signature file produced when "
           "the release was packaged"},
      {"not a signature file", package, base64("hello"), false},
  };
  for (const auto& c : cases) {
    auto result = verify_minisign(c.data, c.signature, ours.public_key_base64());
    EXPECT_EQ(result.has_value(), c.ok) << c.name << (result ? "" : ": " + result.error());
    if (!c.error.empty() && !result) {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(Minisign, Base64IsStrict) {
  EXPECT_EQ(base64_decode("Zm9vYg==").value(), "foob");
  EXPECT_EQ(base64_decode("").value(), "");
  for (const char* bad : {"Zm9vYg", "Zm9vYh==", "Zm9v\nYg==", "Zm9-Yg==", "Zm9vYg==="}) EXPECT_FALSE(base64_decode(bad)) << bad;
  EXPECT_TRUE(is_utf8("quest \xe2\x9c\x93"));
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x9c"}) EXPECT_FALSE(is_utf8(bad));
}

}  // namespace
}  // namespace brimla::update
