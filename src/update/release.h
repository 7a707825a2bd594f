#pragma once
// What makes a downloaded package a release: a minisign signature by the release
// key whose trusted comment names the version and the platform it was built for,
// so that a package signed for one release can never be installed as another.

#include <expected>
#include <string>
#include <string_view>

namespace brimla::update {

// The trusted comment a release is signed with: "brimla <version> <platform key>",
// the version without leading "v"s (e.g. "brimla 1.2.0 linux-x86_64").
std::string release_comment(std::string_view version, std::string_view platform_key);

// Verifies `package` with verify_minisign, then requires the verified trusted comment
// to be release_comment(version, platform_key). Fails with the verifier's message or
// a description of the mismatch. Any thread.
std::expected<void, std::string> verify_release(std::string_view package, std::string_view signature_base64,
                                                std::string_view pubkey_base64, std::string_view version,
                                                std::string_view platform_key);

}  // namespace brimla::update
