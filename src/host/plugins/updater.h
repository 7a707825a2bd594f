#pragma once
// Group "updater": check, download, install and download_and_install over the
// self-update service; the work runs on the task runtime, progress goes out
// through a callback channel, pending updates and packages are held under handles.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>

#include "host/bridge.h"
#include "host/channels.h"
#include "host/config.h"
#include "update/admin.h"

namespace brimla::host {

inline constexpr const char* kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Fails with kInsecureEndpointMessage when an endpoint's scheme is not https.
std::expected<void, std::string> validate_updater_config(const UpdaterConfig& config);

// What the plugin needs besides the settings.
struct UpdaterRuntime {
  asio::any_io_executor tasks;               // where checks and downloads run
  std::shared_ptr<ChannelRegistry> channels;  // where download events go
  std::string current_version;
  std::string identifier;                     // the bundle marker's text
  std::filesystem::path executable;           // the running executable; the bundle is derived from it
  std::optional<std::filesystem::path> bundle;  // replaces the derived bundle path
  std::optional<std::string> target, arch;    // replace this build's platform key parts
  std::function<void(const std::string&)> log = [](const std::string&) {};
  std::shared_ptr<update::AdminInstaller> admin = update::make_pkexec_installer();
};

// The plugin for `config`, or the validation failure.
std::expected<std::shared_ptr<Plugin>, std::string> make_updater_plugin(UpdaterConfig config, UpdaterRuntime runtime);

// Whether the check is sure to answer "nothing newer" without asking anyone:
// this copy is not in a folder the updater may replace (a package manager's or
// a developer's), so the check never goes out.
bool update_check_stays_home(const UpdaterConfig& config, const UpdaterRuntime& runtime);

}  // namespace brimla::host
