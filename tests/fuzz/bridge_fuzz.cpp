// The bridge's entry, fed whole messages as the page posts them ({"cmd", "args"}):
// decoded, checked against the permissions and run by the real dispatcher and
// plugins on a real database. Every message is answered exactly once.
// An input starting with "!" comes from a foreign page instead of our own.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>

#include "commands/dispatcher.h"
#include "db/db_connection.h"
#include "db/setup_db.h"
#include "host/acl.h"
#include "host/bridge.h"
#include "host/channels.h"
#include "host/config.h"
#include "host/message.h"
#include "host/plugins/app.h"
#include "host/plugins/event.h"
#include "host/plugins/opener.h"
#include "host/plugins/process.h"
#include "host/plugins/window.h"
#include "host/state.h"
#include "host/system_handler.h"
#include "host/window.h"

namespace {

using namespace brimla;

constexpr std::string_view kOwnOrigin = "brimla://localhost";

// Stands in for the window and the desktop: nothing is shown, opened or ended.
class Inert final : public host::WindowHost, public host::SystemHandler {
 public:
  void run_on_ui(std::function<void()> task) override { task(); }
  host::WindowState state() const override { return {}; }
  void toggle_maximize() override {}
  void exit(int) override {}
  void restart() override {}
  std::expected<void, std::string> open_uri(std::string_view) override { return {}; }
  std::expected<void, std::string> reveal(std::string_view) override { return {}; }
};

// The host as the application assembles it (without the update service, which
// would go to the network), on one io_context that each input drains.
struct Host {
  std::filesystem::path dir;
  asio::io_context tasks;
  std::shared_ptr<host::Bridge> bridge;

  Host() {
    const auto tmp = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::temp_directory_path();
    std::string pattern = (tmp / "brimla-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    const auto& config = host::builtin_host_config();
    auto acl = host::Acl::builtin();
    auto pool = db::setup_db(dir, config->identity.identifier);
    if (!config || !acl || !pool) std::abort();

    auto state = std::make_shared<host::ManagedState>();
    state->manage(DbConnection{*pool});
    auto inert = std::make_shared<Inert>();
    auto channels = std::make_shared<host::ChannelRegistry>(tasks.get_executor(), std::chrono::milliseconds(0));
    bridge = std::make_shared<host::Bridge>(std::vector<std::string>{std::string(kOwnOrigin)}, *acl);
    bridge->add_plugin(host::make_process_plugin(inert));
    bridge->add_plugin(host::make_opener_plugin((*acl)->scope("opener"), inert));
    bridge->add_plugin(host::make_channel_plugin(channels));
    bridge->add_plugin(host::make_app_plugin(config->identity, "2.50.6"));
    bridge->add_plugin(host::make_event_plugin(std::make_shared<host::EventBus>(), channels));
    bridge->add_plugin(host::make_window_plugin(inert));
    bridge->set_dispatcher(commands::make_dispatcher(tasks.get_executor(), state));
  }
  ~Host() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string origin(kOwnOrigin);
  if (text.starts_with('!')) {
    origin = "https://elsewhere.example";
    text.remove_prefix(1);
  }
  // The page hands over what its script engine serialises: JSON text.
  host::Json message = host::Json::parse(text, nullptr, false);
  if (message.is_discarded()) return -1;

  int replies = 0;
  auto request = host::request_from_message(std::move(message), origin, "main");
  if (!request) {
    if (request.error().empty()) std::abort();
    return 0;
  }
  host.bridge->invoke(std::move(*request), [&](host::Outcome outcome) {
    ++replies;
    // The answer travels back as JSON text; it must always serialise.
    if (outcome) (void)outcome->dump(-1, ' ', false, host::Json::error_handler_t::replace);
  });
  host.tasks.run();
  host.tasks.restart();
  if (replies != 1) std::abort();
  return 0;
}
