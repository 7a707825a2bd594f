#include "app/setup.h"

#include "app/db_connection.h"
#include "db/setup_db.h"
#include "host/config.h"
#include "host/fatal.h"
#include "host/paths.h"

namespace brimla::app {

void setup(host::ManagedState& state, asio::any_io_executor startup) {
  const auto& config = host::builtin_host_config();
  auto pool = db::setup_db(host::config_dir(), config->identity.identifier);
  if (!pool) host::fatal(pool.error().text());
  (*pool)->start_upkeep(std::move(startup));
  state.manage(DbConnection{std::move(*pool)});
}

}  // namespace brimla::app
