#pragma once
// The root side of the administrator route (the brimla-update-helper program).
// It trusts nothing it is handed: it reads the staged package once, checks it with
// its own key, version and platform, and unpacks it itself beside its own bundle.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brimla::update {

// What the helper knows by itself (built in, never taken from its caller).
struct HelperSettings {
  std::string pubkey;           // the release-signing key
  std::string identifier;       // the text the bundle's marker must hold
  std::string current_version;  // the installed version; only newer ones are installed
  std::string platform_key;     // this build's platform key
  std::filesystem::path bundle;  // the directory the helper lives in
  std::uint64_t max_package = 0;  // bytes; 0: no limit
};

// Installs the package in `package_file` (a regular file, read once into memory)
// in place of `settings.bundle` when it is signed with settings.pubkey as release
// `version` for `platform_key`, that platform is this build's, the version is
// newer than the installed one and the bundle holds its marker. Fails with the
// reason; the bundle is then as it was. Any thread.
std::expected<void, std::string> helper_install(const HelperSettings& settings, const std::filesystem::path& package_file,
                                                std::string_view signature, std::string_view version,
                                                std::string_view platform_key,
                                                const std::function<void(const std::string&)>& log);

}  // namespace brimla::update
