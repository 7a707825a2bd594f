#pragma once
// Group "process": exit with a code, and restart.

#include <memory>

#include "host/bridge.h"
#include "host/process_control.h"

namespace brimla::host {

// Answers first, then asks `process` to end or restart the program.
std::shared_ptr<Plugin> make_process_plugin(std::shared_ptr<ProcessControl> process);

}  // namespace brimla::host
