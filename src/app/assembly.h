#pragma once
// The host that the window and the devhost both run: the command runtime, the
// bridge with the host's plugins, the quest commands with the sync in front, and
// the quest database behind them. What differs between the two is passed in.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

#include "db/pool.h"
#include "host/bridge.h"
#include "host/channels.h"
#include "host/config.h"
#include "host/documents.h"
#include "host/plugins/event.h"
#include "host/plugins/updater.h"
#include "host/process_control.h"
#include "host/state.h"

namespace brimla::app {

struct HostOptions {
  std::vector<std::string> origins;               // where the pages are served: the bridge's own origins
  std::shared_ptr<host::ProcessControl> process;  // ends or restarts the program for "plugin:process|..."
  host::UpdaterConfig updater;                    // the update settings
  // The update service's runtime; its tasks, channels, current version and
  // identifier are filled in by the assembly.
  host::UpdaterRuntime update_runtime;
  std::string webview_version;                          // what "plugin:app|webview_version" answers
  std::vector<std::shared_ptr<host::Plugin>> plugins;  // the transport's own groups (the window's)
};

class AssembledHost {
 public:
  AssembledHost(const host::HostConfig& config, std::shared_ptr<const host::Permissions> permissions,
                HostOptions options);

  // Every page request goes through this bridge. Any thread.
  std::shared_ptr<const host::Bridge> bridge() const { return bridge_; }
  // Where commands run. Any thread.
  asio::any_io_executor tasks() { return tasks_.get_executor(); }

  // Opens the quest database (blocking) and registers it for the commands; the
  // pool's upkeep runs on `upkeep`. Then starts the sync beside it, which tells
  // the page when it changed quests. A database that cannot be set up ends the
  // process (status 101). Once, before the first command is dispatched.
  std::shared_ptr<db::Pool> open_store(asio::any_io_executor upkeep);

  // The home snapshot kept beside the database while it still matches today's
  // list; nothing before open_store. Any thread; reads the database.
  host::FirstViewSource first_view() const;

 private:
  asio::thread_pool tasks_;  // stopped and joined when the host goes
  std::string identifier_;
  std::filesystem::path snapshot_file_;  // empty without a configuration directory
  bool update_check_stays_home_ = false;
  std::shared_ptr<host::ManagedState> state_ = std::make_shared<host::ManagedState>();
  std::shared_ptr<host::EventBus> events_ = std::make_shared<host::EventBus>();
  std::shared_ptr<host::Bridge> bridge_;
};

}  // namespace brimla::app
