#include "host/plugins/updater.h"

#include <algorithm>
#include <cctype>

namespace brimla::host {

std::expected<void, std::string> validate_updater_config(const UpdaterConfig& config) {
  for (const std::string& endpoint : config.endpoints) {
    std::string scheme = endpoint.substr(0, endpoint.find(':'));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (endpoint.find("://") == std::string::npos || scheme != "https")
      return std::unexpected(std::string(kInsecureEndpointMessage));
  }
  return {};
}

namespace {

// Check, download and install arrive with the self-update service; until then every
// command of the group is answered as not found.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterConfig config) : config_(std::move(config)) {}
  std::string_view group() const override { return "updater"; }
  bool handle(std::string_view, const Request&, Reply) override { return false; }

 private:
  UpdaterConfig config_;
};

}  // namespace

std::expected<std::shared_ptr<Plugin>, std::string> make_updater_plugin(UpdaterConfig config) {
  if (auto valid = validate_updater_config(config); !valid) return std::unexpected(valid.error());
  return std::make_shared<UpdaterPlugin>(std::move(config));
}

}  // namespace brimla::host
