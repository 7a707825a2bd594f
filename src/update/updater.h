#pragma once
// The self-update service: asks the endpoints for a newer release, downloads its
// package with progress events, verifies it and installs it in place of the
// running bundle. No GUI in here.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/admin.h"
#include "update/http.h"
#include "update/install.h"
#include "update/manifest.h"

namespace brimla::update {

// The largest update package taken by default.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct Settings {
  std::vector<std::string> endpoints;  // URL templates, asked in order
  std::string pubkey;                  // Base64 of the minisign public key file
  std::string current_version;
  std::string identifier;              // the text the bundle's marker must hold
  std::string target, arch;            // the platform key's parts
  std::filesystem::path bundle;        // the directory to replace
  std::string extra_ca_pem;            // trusted besides the system's store
  // The check holds the start of the application: ~3 s to connect, 8 s in all,
  // and a manifest is small.
  HttpLimits check_limits{std::chrono::milliseconds(3000), std::chrono::milliseconds(8000), std::chrono::seconds(0),
                          kMaxManifestBytes};
  // The download may take long, but not stand still nor go on for ever.
  HttpLimits download_limits{std::chrono::milliseconds(30000), std::chrono::minutes(30), std::chrono::seconds(30),
                             kMaxPackageBytes};
  std::function<void(const std::string&)> log = [](const std::string&) {};
  std::shared_ptr<AdminInstaller> admin;  // asked when the bundle may not be written; none: fail
  Exchange exchange = exchange_paths;      // how the new bundle is swapped in (tests make it fail)
};

// What a successful check keeps for the next steps.
struct PendingUpdate {
  std::string current_version;
  std::string version;  // without leading "v"
  std::optional<std::string> date, body;
  Json raw_json;
  PackageEntry package;
  std::filesystem::path bundle;
};

// One download event: Started (with the announced length), Progress, Finished.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::size_t chunk_length = 0;                 // Progress
};
using EventSink = std::function<void(const DownloadEvent&)>;

// Why a check with `settings` answers "nothing newer" without asking anyone:
// the bundle is not the application's own directory, so the package manager
// (or the developer) is in charge of it. Nullopt when the check goes out or fails.
std::optional<std::string> check_stays_home(const Settings& settings);

class Updater {
 public:
  explicit Updater(Settings settings) : settings_(std::move(settings)) {}

  // Every step fails with an error value; none throws.

  // A newer release, or nullopt when there is none (or the bundle is not the
  // application's own directory). Fails with the service's messages. Any thread.
  std::expected<std::optional<PendingUpdate>, std::string> check();

  // The package's bytes; events go to `sink` in order. Any thread.
  std::expected<std::string, std::string> download(const PendingUpdate& update, const EventSink& sink) const;

  // Verifies `package` against the public key, as release `update.version` for
  // this platform, and puts it in place of the bundle (through `admin` when the
  // user may not); the running bundle stays if that fails. Any thread.
  std::expected<void, std::string> install(const PendingUpdate& update, std::string_view package) const;

  const Settings& settings() const { return settings_; }

 private:
  std::expected<std::optional<PendingUpdate>, std::string> check_once();
  std::expected<std::string, std::string> download_once(const PendingUpdate& update, const EventSink& sink) const;
  std::expected<void, std::string> install_once(const PendingUpdate& update, std::string_view package) const;

  Settings settings_;
  std::once_flag not_own_logged_;
};

}  // namespace brimla::update
