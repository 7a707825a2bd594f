#pragma once
// Group "updater": holds the self-update settings, checked when the plugin starts.

#include <expected>
#include <memory>

#include "host/bridge.h"
#include "host/config.h"

namespace brimla::host {

inline constexpr const char* kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Fails with kInsecureEndpointMessage when an endpoint's scheme is not https.
std::expected<void, std::string> validate_updater_config(const UpdaterConfig& config);

// The plugin for `config`, or the validation failure.
std::expected<std::shared_ptr<Plugin>, std::string> make_updater_plugin(UpdaterConfig config);

}  // namespace brimla::host
