#pragma once
// The one piece of application state: the shared database pool, registered by
// the setup hook and injected into every quest command.

#include <memory>

#include "db/pool.h"

namespace brimla {

struct DbConnection {
  std::shared_ptr<db::Pool> pool;
};

}  // namespace brimla
