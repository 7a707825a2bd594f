#pragma once
// A start-up failure shown in a small native error dialog, for someone who
// started the application from the desktop and sees no standard error.

#include <string>

#include "host/fatal.h"

namespace brimla::host::gtk {

// A notice for host::set_fatal_notice: a modal error dialog titled
// "<product> could not start" with the failure's text, shown when the failure
// happens on the calling (main) thread once GTK is initialised; elsewhere it
// shows nothing. Main thread.
FatalNotice fatal_dialog(std::string product_name);

}  // namespace brimla::host::gtk
