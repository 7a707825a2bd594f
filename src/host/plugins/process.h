#pragma once
// Group "process": exit with a code, and restart.

#include <memory>

#include "host/bridge.h"
#include "host/window.h"

namespace brimla::host {

std::shared_ptr<Plugin> make_process_plugin(std::shared_ptr<WindowHost> window);

}  // namespace brimla::host
