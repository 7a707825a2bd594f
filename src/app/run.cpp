#include "app/run.h"

#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include <asio/thread_pool.hpp>

#include "app/setup.h"
#include "commands/dispatcher.h"
#include "host/acl.h"
#include "host/channels.h"
#include "host/config.h"
#include "host/documents.h"
#include "host/fatal.h"
#include "host/gtk/fatal_dialog.h"
#include "host/gtk/native_host.h"
#include "host/plugins/app.h"
#include "host/plugins/event.h"
#include "host/plugins/opener.h"
#include "host/plugins/process.h"
#include "host/plugins/updater.h"
#include "host/plugins/window.h"
#include "host/state.h"
#include "sync/bridge_commands.h"

namespace brimla::app {

namespace {

// Starts `executable` as a new process with the same arguments; this one then exits.
// The path, taken at start, names the installed file even after an update replaced
// it (/proc/self/exe would still name the old, deleted one). A failure only loses
// the restart: the line would go to the log, which the application discards.
void start_again(const std::filesystem::path& executable, const std::vector<char*>& args) {
  pid_t pid = 0;
  (void)::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, const_cast<char* const*>(args.data()), environ);
}

}  // namespace

int run(int argc, char** argv, asio::any_io_executor startup) {
  std::vector<char*> original(argv, argv + argc);
  original.push_back(nullptr);
  std::error_code no_path;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", no_path);
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;

  // The built-in configuration (identity, window, permissions).
  const auto& config = host::builtin_host_config();
  if (!config) host::fatal("error while running application: the generated configuration failed during its creation");
  auto acl = host::Acl::builtin();
  if (!acl) host::fatal("error while running application: the generated configuration failed during its creation");

  // The host's task runtime: one task per command request.
  asio::thread_pool tasks;
  auto state = std::make_shared<host::ManagedState>();
  host::Dispatcher dispatcher = sync::with_sync(commands::make_dispatcher(tasks.get_executor(), state), state);

  host::gtk::NativeOptions options;
  options.window = config->windows.at(0);
  options.identity = config->identity;
  options.opener_scope = (*acl)->scope("opener");
  options.documents = host::embedded_documents();
  options.automation = automation;
  auto system = host::gtk::make_system_handler();
  auto native = host::gtk::NativeHost::create(argc, argv, options, system);
  if (!native) host::fatal("Failed to initialize GTK", native.error());
  std::shared_ptr<host::gtk::NativeHost> window = *native;
  // From the desktop's menu nobody sees standard error; a test must not block on a dialog.
  if (!automation) host::set_fatal_notice(host::gtk::fatal_dialog(config->identity.product_name));

  auto bridge = std::make_shared<host::Bridge>(std::vector<std::string>{std::string(host::gtk::kOrigin)}, *acl);
  // Plugins in order: process control, self-update, link opener; then the host's services.
  auto channels = std::make_shared<host::ChannelRegistry>(tasks.get_executor());
  bridge->add_plugin(host::make_process_plugin(window));
  host::UpdaterRuntime update_runtime;
  update_runtime.tasks = tasks.get_executor();
  update_runtime.channels = channels;
  update_runtime.current_version = config->identity.version;
  update_runtime.identifier = config->identity.identifier;
  update_runtime.executable = executable;
  auto updater = host::make_updater_plugin(config->updater, std::move(update_runtime));
  if (!updater) host::fatal(updater.error());
  bridge->add_plugin(*updater);
  bridge->add_plugin(host::make_opener_plugin(options.opener_scope, system));
  bridge->add_plugin(host::make_channel_plugin(channels));
  bridge->add_plugin(host::make_app_plugin(config->identity, window->webview_version()));
  auto events = std::make_shared<host::EventBus>();
  bridge->add_plugin(host::make_event_plugin(events, channels));
  bridge->add_plugin(host::make_window_plugin(window));
  bridge->set_dispatcher(std::move(dispatcher));

  const host::gtk::Ending ending = window->run(bridge, [&] { setup(*state, startup, events); });
  if (ending.restart) {
    start_again(executable, original);
    return 0;
  }
  return ending.status;
}

}  // namespace brimla::app
