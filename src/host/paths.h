#pragma once
// Per-user locations, behind the platform seam.

#include <filesystem>
#include <optional>

namespace brimla::host {

// The per-user configuration directory: $XDG_CONFIG_HOME, else ~/.config on
// Linux; ~/Library/Application Support on macOS. Nullopt when there is no home.
std::optional<std::filesystem::path> config_dir();

}  // namespace brimla::host
