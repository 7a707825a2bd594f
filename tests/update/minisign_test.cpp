/*
 * Checks which signatures the updater accepts and how it words its refusals. The two signature
 * tests walk a table of cases, each holding a signature and the expected outcome, and run every
 * row through verify_minisign or verify_release. Keys and signatures are made on the spot by the
 * fixture's SigningKey. The last test feeds hand-picked strings straight to the Base64 and UTF-8
 * checks.
 */
#include <gtest/gtest.h>

#include "update/base64.h"
#include "update/minisign.h"
#include "update/release.h"
#include "update/release_fixture.h"

namespace brimla::update {
namespace {

using testing::base64;
using testing::kMinisignDefaultComment;
using testing::SigningKey;

TEST(Minisign, AcceptsOnlyThePackageAsSignedByTheConfiguredKey) {
  const SigningKey ours, theirs;
  const std::string package = "the package bytes";
  const std::string signature = ours.sign(package, kMinisignDefaultComment);
  // A signature file whose trusted comment was changed after signing.
  std::string file = *base64_decode(signature);
  // The timestamp gains a leading 9, so 1740830400 becomes 91740830400. The signature over the
  // package stays intact, which leaves only the one over the comment to catch the change.
  file.replace(file.find("timestamp:"), 10, "timestamp:9");
  struct Case {
    const char* name;
    std::string data, signature;
    bool ok;
    // Left empty where only the refusal matters; the loop then skips the message check. A message
    // given here must match in full.
    std::string error = {};
  } cases[] = {
      {"current algorithm", package, signature, true},
      {"legacy algorithm", package, ours.sign(package, kMinisignDefaultComment, true), true},
      {"empty package", "", ours.sign("", kMinisignDefaultComment), true},
      {"another key", package, theirs.sign(package, kMinisignDefaultComment), false, "Incompatible key identifiers: the package was signed with another key"},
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
    if (result) {
      EXPECT_EQ(*result, kMinisignDefaultComment) << c.name << ": the verified trusted comment";
    }
    if (!c.error.empty() && !result) {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(ReleaseSignature, NamesExactlyTheAnnouncedVersionAndThisPlatform) {
  const SigningKey key;
  const std::string package = "the package bytes";
  std::string tampered = *base64_decode(key.sign_release(package, "0.2.0"));
  // Both strings are 12 characters long, so nothing but the version changes. The comment's
  // signature still covers 0.2.0.
  tampered.replace(tampered.find("brimla 0.2.0"), 12, "brimla 9.9.9");
  const std::string refused = "Signature verification failed: the package is signed as `";
  struct Case {
    const char* name;
    std::string signature;
    std::string error;  // empty: accepted
  } cases[] = {
      {"this release", key.sign_release(package, "0.2.0"), ""},
      {"legacy algorithm", key.sign(package, "brimla 0.2.0 linux-x86_64", true), ""},
      {"another version", key.sign_release(package, "0.1.9"), refused + "brimla 0.1.9 linux-x86_64`, not as `brimla 0.2.0 linux-x86_64`"},
      {"another platform", key.sign_release(package, "0.2.0", "darwin-x86_64"), refused + "brimla 0.2.0 darwin-x86_64`"},
      {"minisign's default comment", key.sign(package, kMinisignDefaultComment), refused + kMinisignDefaultComment + "`"},
      {"version with a v", key.sign_release(package, "v0.2.0"), refused + "brimla v0.2.0 linux-x86_64`"},
      {"trailing text", key.sign(package, "brimla 0.2.0 linux-x86_64 "), refused},
      {"comment changed after signing", base64(tampered),
       "Signature verification failed: the trusted comment does not match"},
  };
  for (const auto& c : cases) {
    auto result = verify_release(package, c.signature, key.public_key_base64(), "0.2.0", "linux-x86_64");
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error());
      continue;
    }
    // Ends the test if a bad signature is accepted, since the next line reads error(), which a
    // successful result does not have.
    ASSERT_FALSE(result.has_value()) << c.name;
    // A prefix is enough, so a case may stop after the comment it was signed with.
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
  }
  EXPECT_EQ(release_comment("1.2.0", "linux-x86_64"), "brimla 1.2.0 linux-x86_64");
}

TEST(Minisign, Base64IsStrict) {
  EXPECT_EQ(base64_decode("Zm9vYg==").value(), "foob");
  EXPECT_EQ(base64_decode("").value(), "");
  // In order: missing padding, a non-zero spare bit (h ends in 1 where g ends in 0), a line break,
  // a character of the URL-safe alphabet, and one padding character too many.
  for (const char* bad : {"Zm9vYg", "Zm9vYh==", "Zm9v\nYg==", "Zm9-Yg==", "Zm9vYg==="}) EXPECT_FALSE(base64_decode(bad)) << bad;
  EXPECT_TRUE(is_utf8("quest \xe2\x9c\x93"));
  // An overlong slash, the surrogate U+D800, U+110000 just past the last code point, and a check
  // mark cut off after two of its three bytes.
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x9c"}) EXPECT_FALSE(is_utf8(bad));
}

}  // namespace
}  // namespace brimla::update
