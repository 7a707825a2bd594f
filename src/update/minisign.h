#pragma once
// Minisign verification of an update package: the configured public key and the
// release's signature, each the Base64 of the complete minisign file text.

#include <expected>
#include <string>
#include <string_view>

namespace brimla::update {

// Checks that `signature_base64` signs `data` under `pubkey_base64`: matching key
// ids, the Ed25519 signature (algorithm "ED" over the BLAKE2b-512 digest, legacy
// "Ed" over the data) and the global signature over signature + trusted comment.
// Returns the trusted comment, verified; fails with the verifier's message. Any thread.
std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature_base64,
                                                        std::string_view pubkey_base64);

}  // namespace brimla::update
