/*
 * Builds the host in two stages. The constructor wires the plugins and the command dispatcher to
 * the bridge while no database is open. open_store then opens the database and puts it into the
 * shared state, where the dispatcher looks it up on each call. The function from first_view reads
 * that same state, so it gives nothing until open_store has run.
 */
#include "app/assembly.h"

#include <exception>
#include <utility>

#include "commands/dispatcher.h"
#include "commands/home_snapshot.h"
#include "db/db_connection.h"
#include "db/setup_db.h"
#include "host/fatal.h"
#include "host/paths.h"
#include "host/plugins/app.h"
#include "host/plugins/process.h"
#include "sync/bridge_commands.h"

namespace brimla::app {

AssembledHost::AssembledHost(const host::HostConfig& config, std::shared_ptr<const host::Permissions> permissions,
                             HostOptions options)
    : identifier_(config.identity.identifier),
      bridge_(std::make_shared<host::Bridge>(std::move(options.origins), std::move(permissions))) {
  auto channels = std::make_shared<host::ChannelRegistry>(tasks_.get_executor());
  // A reference into options, so the fields filled in here travel along when the runtime is moved
  // into the plugin below.
  host::UpdaterRuntime& update_runtime = options.update_runtime;
  update_runtime.tasks = tasks_.get_executor();
  update_runtime.channels = channels;
  update_runtime.current_version = config.identity.version;
  update_runtime.identifier = config.identity.identifier;
  // Has to be asked before the next statement, which moves both the updater settings and the
  // runtime away.
  update_check_stays_home_ = host::update_check_stays_home(options.updater, update_runtime);
  auto updater = host::make_updater_plugin(std::move(options.updater), std::move(update_runtime));
  if (!updater) host::fatal(updater.error());

  bridge_->add_plugin(host::make_process_plugin(std::move(options.process)));
  bridge_->add_plugin(*updater);
  bridge_->add_plugin(host::make_channel_plugin(channels));
  bridge_->add_plugin(host::make_app_plugin(config.identity, std::move(options.webview_version)));
  bridge_->add_plugin(host::make_event_plugin(events_, channels));
  for (auto& plugin : options.plugins) bridge_->add_plugin(std::move(plugin));
  // Without a configuration directory the path stays empty, and first_view then answers nothing.
  if (const auto config_home = host::config_dir())
    snapshot_file_ = commands::home_snapshot_file(*config_home / identifier_);
  // Nested from the inside out: the sync wraps the quest commands, and the home snapshot wraps
  // both. state_ holds no database yet at this point.
  bridge_->set_dispatcher(commands::with_home_snapshot(
      sync::with_sync(commands::make_dispatcher(tasks_.get_executor(), state_), state_), tasks_.get_executor(),
      snapshot_file_));
}

std::shared_ptr<db::Pool> AssembledHost::open_store(asio::any_io_executor upkeep) {
  auto pool = db::setup_db(host::config_dir(), identifier_);
  if (!pool) host::fatal(pool.error().text());
  (*pool)->start_upkeep(std::move(upkeep));
  state_->manage(DbConnection{*pool});
  const auto app_dir = *host::config_dir() / identifier_;  // setup_db found it
  // The callback owns a share of the event bus, so it needs no pointer back to this object.
  state_->manage(sync::start_sync(*pool, app_dir, identifier_, [events = events_] {
    events->emit(sync::kQuestsChangedEvent, host::Json::object());
  }));
  return *pool;
}

host::FirstViewSource AssembledHost::first_view() const {
  // Captures copies instead of this, so the returned function does not refer back to the host
  // object.
  return [state = state_, file = snapshot_file_, up_to_date = update_check_stays_home_]() -> std::optional<host::FirstView> {
    const auto db = state->get<DbConnection>();
    if (!db || !db->pool || file.empty()) return std::nullopt;
    try {
      auto snapshot = commands::matching_home_snapshot(file, *db->pool, system_clock());
      if (!snapshot) return std::nullopt;
      return host::FirstView{std::move(snapshot->markup), snapshot->height, up_to_date};
    } catch (const std::exception&) {
      return std::nullopt;  // the entry document as it is
    }
  };
}

}  // namespace brimla::app
