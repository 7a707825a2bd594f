#include "app/run.h"

#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/post.hpp>

#include "app/assembly.h"
#include "db/snapshot.h"
#include "host/acl.h"
#include "host/config.h"
#include "host/documents.h"
#include "host/fatal.h"
#include "host/native_host.h"
#include "host/plugins/opener.h"
#include "host/plugins/window.h"
#include "repo/clock.h"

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

// The day's snapshot of the quest file, taken off the main thread once the window
// is up; a failure costs only the copy and is reported on stderr.
void snapshot_later(std::shared_ptr<db::Pool> pool, asio::any_io_executor executor) {
  asio::post(executor, [pool = std::move(pool)] {
    try {
      auto taken = db::take_daily_snapshot(*pool, local_day(std::chrono::system_clock::now()));
      if (!taken) std::fprintf(stderr, "brimla: daily snapshot failed: %s\n", taken.error().c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "brimla: daily snapshot failed: %s\n", error.what());
    }
  });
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

  host::NativeOptions options;
  options.window = config->windows.at(0);
  options.identity = config->identity;
  options.opener_scope = (*acl)->scope("opener");
  options.documents = host::embedded_documents();
  // The assembly that finds the home snapshot comes after the window; the entry
  // document is asked for only once both are there. The entry document takes
  // the one looked for during the set-up, while the web process starts; nothing
  // can change the list before that document is shown.
  auto first_view = std::make_shared<host::FirstViewSource>();
  auto looked_for = std::make_shared<std::optional<std::shared_future<std::optional<host::FirstView>>>>();
  options.first_view = [first_view, looked_for]() -> std::optional<host::FirstView> {
    if (*looked_for) {
      auto view = (*looked_for)->get();
      looked_for->reset();
      return view;
    }
    return *first_view ? (*first_view)() : std::nullopt;
  };
  options.automation = automation;
  auto native = host::open_native_host(argc, argv, options);
  if (!native) host::fatal(native.error());
  std::shared_ptr<host::NativeHost> window = *native;
  // From the desktop's menu nobody sees standard error; a test must not block on a dialog.
  if (!automation) host::set_fatal_notice(window->fatal_notice());

  HostOptions host_options;
  host_options.origins = {std::string(host::kOrigin)};
  host_options.process = window;
  host_options.updater = config->updater;
  host_options.update_runtime.executable = executable;
  host_options.webview_version = window->webview_version();
  host_options.plugins = {host::make_opener_plugin(options.opener_scope, window->system()),
                          host::make_window_plugin(window)};
  AssembledHost assembled(*config, *acl, std::move(host_options));
  *first_view = assembled.first_view();

  const host::Ending ending = window->run(assembled.bridge(), [&] {
    auto pool = assembled.open_store(startup);
    auto found = std::make_shared<std::promise<std::optional<host::FirstView>>>();
    *looked_for = found->get_future().share();
    asio::post(assembled.tasks(), [found, source = *first_view] { found->set_value(source()); });
    snapshot_later(std::move(pool), startup);
  });
  if (ending.restart) {
    start_again(executable, original);
    return 0;
  }
  return ending.status;
}

}  // namespace brimla::app
