#pragma once
// The setup hook, run once on the main thread after the window exists and before
// any command is dispatched.

#include <asio/any_io_executor.hpp>

#include "host/state.h"

namespace brimla::app {

// Runs the database bootstrap (blocking), registers DbConnection in `state` and
// starts the pool's upkeep on `startup`. Any failure is fatal (status 101). The
// day's snapshot of the quest file follows on `startup`; its failure is only logged.
void setup(host::ManagedState& state, asio::any_io_executor startup);

}  // namespace brimla::app
