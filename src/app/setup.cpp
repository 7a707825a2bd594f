#include "app/setup.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include <asio/post.hpp>

#include "db/db_connection.h"
#include "db/setup_db.h"
#include "db/snapshot.h"
#include "host/config.h"
#include "host/fatal.h"
#include "host/paths.h"
#include "repo/clock.h"
#include "sync/bridge_commands.h"

namespace brimla::app {

namespace {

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

void setup(host::ManagedState& state, asio::any_io_executor startup, std::shared_ptr<host::EventBus> events) {
  const auto& config = host::builtin_host_config();
  auto pool = db::setup_db(host::config_dir(), config->identity.identifier);
  if (!pool) host::fatal(pool.error().text());
  (*pool)->start_upkeep(startup);
  snapshot_later(*pool, startup);
  state.manage(DbConnection{*pool});
  const auto app_dir = *host::config_dir() / config->identity.identifier;  // setup_db found it
  state.manage(sync::start_sync(*pool, app_dir, config->identity.identifier, [events] {
    events->emit(sync::kQuestsChangedEvent, host::Json::object());
  }));
}

}  // namespace brimla::app
