#pragma once
// SHA-256 of a text, written as 64 lowercase hex digits: names and digests that
// others (a CalDAV server, the page's Web Crypto) compute the same way.

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace brimla {

inline std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace brimla
