#pragma once
// Where the running application lives and whether that place may be replaced.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimla::update {

// The file that marks a directory as the application's own; it holds the
// application's identifier on one line.
inline constexpr std::string_view kBundleMarker = ".brimla-bundle";

// The target and architecture this binary was built for ("linux", "x86_64").
std::string_view build_target();
std::string_view build_arch();

// "<target>-<arch>", the key of this build's entry in a manifest's `platforms`.
std::string platform_key(std::string_view target, std::string_view arch);

// The bundle of `executable`: the ".app" two levels above "Contents/MacOS", else
// the executable's directory. Empty when the executable has no parent.
std::filesystem::path bundle_path_for(const std::filesystem::path& executable);

// Succeeds when `bundle` holds the marker with `identifier`; otherwise says why not.
std::expected<void, std::string> check_bundle_marker(const std::filesystem::path& bundle, std::string_view identifier);

}  // namespace brimla::update
