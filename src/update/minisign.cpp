/*
 * Verifies data against a minisign public key and signature, each passed as the Base64 of the
 * whole minisign file. The outer Base64 is decoded to text, the text is split into lines, and the
 * lines are parsed into fixed-size records. The parsers check form alone; verify_minisign then
 * compares key ids, checks the signature of the data and finally that of the trusted comment,
 * which it returns once both hold.
 */
#include "update/minisign.h"

#include <algorithm>
#include <array>
#include <vector>

#include <sodium.h>

#include "update/base64.h"

namespace brimla::update {

namespace {

// The trailing space is part of both prefixes, so a line ending right after the colon is refused.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;

// The id merely tells which key a signature claims to come from; the proof lies in the check
// against `key`.
struct PublicKey {
  std::array<unsigned char, kKeyIdSize> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// `global_signature` covers `signature` followed by `trusted_comment`. The untrusted comment is
// not kept, as no signature covers it.
struct Signature {
  bool prehashed;  // "ED": signs the BLAKE2b-512 digest of the data
  std::array<unsigned char, kKeyIdSize> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// Lines without their "\n" or "\r\n"; a final line break is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\nb\n" gives two lines, but "a\n\n"
  // gives "a" and an empty line, so an extra blank line breaks the exact line counts the parsers
  // demand.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `what` selects the message for text that is not UTF-8; a Base64 error is passed on unchanged.
std::expected<std::string, std::string> decode_text(std::string_view base64, std::string_view what) {
  auto text = base64_decode(base64);
  if (!text) return std::unexpected(text.error());
  if (!is_utf8(*text)) {
    if (what == "signature")
      return std::unexpected("The signature \"" + std::string(base64) +
                             "\" could not be decoded: it must be valid Base64 and the contents of the signature "
                             "file produced when the release was packaged");
    return std::unexpected("The public key could not be decoded: it must be the Base64 of a minisign public key file");
  }
  return text;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("Invalid encoding in minisign data: a public key has a comment line and a key line"));
  auto record = base64_decode(lines[1]);
  // The record is 2 algorithm bytes, 8 id bytes and a 32-byte key, 42 in all. The exact size test
  // is what lets the copies below run without bounds checks.
  if (!record || record->size() != 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES || record->substr(0, 2) != "Ed")
    return std::unexpected(std::string("Invalid encoding in minisign data: unsupported or malformed public key"));
  PublicKey key;
  std::copy_n(record->begin() + 2, kKeyIdSize, key.key_id.begin());
  std::copy_n(record->begin() + 2 + kKeyIdSize, key.key.size(), key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string(
        "Invalid encoding in minisign data: a signature has an untrusted comment, a signature, a trusted comment and a "
        "global signature line"));
  auto record = base64_decode(lines[1]);
  // Laid out like the key record but with a 64-byte signature, so 74 bytes in all.
  if (!record || record->size() != 2 + kKeyIdSize + crypto_sign_BYTES)
    return std::unexpected(std::string("Invalid encoding in minisign data: malformed signature"));
  Signature s;
  // The two algorithms differ only in the case of the second letter, so this comparison must stay
  // case-sensitive.
  const std::string algorithm = record->substr(0, 2);
  if (algorithm == "ED")
    s.prehashed = true;
  else if (algorithm == "Ed")
    s.prehashed = false;
  else
    return std::unexpected(std::string("Unsupported signature algorithm"));
  std::copy_n(record->begin() + 2, kKeyIdSize, s.key_id.begin());
  std::copy_n(record->begin() + 2 + kKeyIdSize, crypto_sign_BYTES, s.signature.begin());
  // Drops the prefix because the signed bytes hold the comment text alone; any other change to the
  // text would make the last check fail.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("Invalid encoding in minisign data: malformed global signature"));
  std::copy_n(global->begin(), crypto_sign_BYTES, s.global_signature.begin());
  return s;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature_base64,
                                                        std::string_view pubkey_base64) {
  // Returns 1 when the library is already initialised, so only a negative value is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(std::string("The signature library could not be initialised"));
  auto key_text = decode_text(pubkey_base64, "public key");
  if (!key_text) return std::unexpected(key_text.error());
  auto signature_text = decode_text(signature_base64, "signature");
  if (!signature_text) return std::unexpected(signature_text.error());
  auto key = parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());

  // Checked first so that a wrong key gets its own message instead of a general verification
  // failure. Matching ids prove nothing yet.
  if (key->key_id != signature->key_id)
    return std::unexpected(std::string("Incompatible key identifiers: the package was signed with another key"));

  int verified;
  if (signature->prehashed) {
    // The full 64 bytes, without a key: the signer signed exactly this digest, so another length
    // would make valid signatures fail.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), bytes(data), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature->signature.data(), digest.data(), digest.size(), key->key.data());
  } else {
    // The older form signs the data itself, so all of it goes through the verification directly.
    verified = crypto_sign_verify_detached(signature->signature.data(), bytes(data), data.size(), key->key.data());
  }
  if (verified != 0) return std::unexpected(std::string("Signature verification failed"));

  // Rebuilds the signed message: the 64 raw signature bytes, then the comment, in that order. This
  // ties the comment to this signature, so one taken from another signature file fails.
  std::string signed_comment(signature->signature.begin(), signature->signature.end());
  signed_comment += signature->trusted_comment;
  if (crypto_sign_verify_detached(signature->global_signature.data(), bytes(signed_comment), signed_comment.size(),
                                  key->key.data()) != 0)
    return std::unexpected(std::string("Signature verification failed: the trusted comment does not match"));
  // Reached only after both checks passed, so a caller never receives an unverified comment.
  return std::move(signature->trusted_comment);
}

}  // namespace brimla::update
