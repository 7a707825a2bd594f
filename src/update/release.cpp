/*
 * Ties a package to one release: the signature is verified first, and only then is the signed
 * trusted comment compared with the text built from the expected version and platform key.
 */
#include "update/release.h"

#include "update/minisign.h"

namespace brimla::update {

std::string release_comment(std::string_view version, std::string_view platform_key) {
  return "brimla " + std::string(version) + " " + std::string(platform_key);
}

std::expected<void, std::string> verify_release(std::string_view package, std::string_view signature_base64,
                                                std::string_view pubkey_base64, std::string_view version,
                                                std::string_view platform_key) {
  auto comment = verify_minisign(package, signature_base64, pubkey_base64);
  if (!comment) return std::unexpected(comment.error());
  const std::string expected = release_comment(version, platform_key);
  // The match is exact, so a package signed as `brimla 1.1.0 linux-x86_64` is refused when 1.2.0
  // is expected, even though its signature holds.
  if (*comment != expected)
    return std::unexpected("Signature verification failed: the package is signed as `" + *comment + "`, not as `" +
                           expected + "`; a package installs only as the release and platform it was signed for");
  return {};
}

}  // namespace brimla::update
