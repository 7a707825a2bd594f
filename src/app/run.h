#pragma once
// Builds the application and runs it.

#include <asio/any_io_executor.hpp>

namespace brimla::app {

// Assembles the host (commands, plugins, setup hook, configuration), opens the
// window and runs its event loop on the calling (main) thread. `startup` is the
// start-up runtime, where the pool's upkeep runs. Returns the process's exit
// status when the loop ends; start-up failures end the process with 101.
int run(int argc, char** argv, asio::any_io_executor startup);

}  // namespace brimla::app
