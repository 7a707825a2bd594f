#pragma once
// The built-in host configuration: identity, the window table and the self-update
// settings, parsed from the data files under config/ that are compiled in.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge.h"
#include "update/base64.h"

namespace brimla::host {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::vector<std::string> authors;
};

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string title;
  std::string url;  // entry document, relative to the document root
  int width = 0;    // inner size in logical pixels
  int height = 0;
  bool center = false;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, transparent = false;
  bool fullscreen = false, maximized = false, visible = true, focus = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false;
  bool accept_first_mouse = false;
  std::optional<std::string> theme;  // nullopt: follow the system
  bool drag_drop_enabled = false;    // native file drops
  bool zoom_hotkeys_enabled = false;
  bool javascript_enabled = true;
  bool incognito = false;
  bool devtools = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public key file
  std::string windows_install_mode;
  std::string ca_pem;  // certificates trusted besides the system's (test builds only)
};

struct HostConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
};

// The compiled-in data files, as text.
std::string_view app_config_text();
std::string_view capability_text();
std::string_view permissions_text();

// Parses the identity and window table of `app` and takes the update settings as
// given. Fails with a description of the first malformed item.
std::expected<HostConfig, std::string> parse_host_config(std::string_view app, UpdaterConfig updater);

// The update settings this executable was built with. Generated per executable
// (see CMakeLists.txt): a test build links its own in place of the shipped one.
UpdaterConfig builtin_updater_config();

// The version this executable was built as: config/app.json's unless the build
// named another (CMake's BRIMLA_VERSION). Generated per executable, like the above.
std::string_view build_version();

// The configuration built into this binary (update settings and version from the
// build). Parsed once on first use; any thread.
const std::expected<HostConfig, std::string>& builtin_host_config();

using update::base64_encode;

}  // namespace brimla::host
