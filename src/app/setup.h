#pragma once
// The setup hook, run once on the main thread after the window exists and before
// any command is dispatched.

#include <memory>

#include <asio/any_io_executor.hpp>

#include "host/plugins/event.h"
#include "host/state.h"

namespace brimla::app {

// Runs the database bootstrap (blocking), registers DbConnection in `state` and
// starts the pool's upkeep on `startup`. Any failure is fatal (status 101). The
// day's snapshot of the quest file follows on `startup`; its failure is only logged.
// Then registers the sync (sync::SyncConnection), which tells the page through
// `events` when it changed quests; a sync that cannot start only says so.
void setup(host::ManagedState& state, asio::any_io_executor startup, std::shared_ptr<host::EventBus> events);

}  // namespace brimla::app
