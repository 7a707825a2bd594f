#pragma once
// The dispatcher of the seven quest commands: routes a call by name, runs it as
// one task on the host's task runtime and answers with JSON or an error text.

#include <memory>

#include <asio/any_io_executor.hpp>

#include "host/dispatcher.h"
#include "host/state.h"
#include "repo/clock.h"

namespace brimla::commands {

// A dispatcher for host::Bridge. It takes exactly the catalogue's command names
// (byte for byte); for any other it returns false without replying. For a taken
// call it posts one task on `tasks` and returns true at once; the task takes
// DbConnection from `state`, decodes the argument under the command's key, runs
// the command and replies exactly once. Writes run one at a time, so reads never
// wait behind writes waiting for the lock; `tasks` needs at least two threads.
// `clock` is the host's clock for "now".
host::Dispatcher make_dispatcher(asio::any_io_executor tasks, std::shared_ptr<const host::ManagedState> state,
                                 Clock clock = system_clock());

}  // namespace brimla::commands
