#pragma once
// The desktop's default handlers through GIO (and the file manager's D-Bus
// interface for reveal).

#include <memory>

#include "host/system_handler.h"

namespace brimla::host::gtk {

// Any thread.
std::shared_ptr<SystemHandler> make_system_handler();

}  // namespace brimla::host::gtk
