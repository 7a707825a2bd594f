#pragma once
// The window opens where and as large as it was left: GTK side of
// host/window_memory.h. GTK code only; main thread.

#include <gtk/gtk.h>

#include <filesystem>

#include "host/window.h"

namespace brimla::host::gtk {

// Gives `window` the size, position and maximised state remembered in `file`
// (`fallback` size when there is none) and writes them there again when the
// window is destroyed. Call before the window is shown.
void restore_and_remember(GtkWindow* window, const std::filesystem::path& file, Size fallback);

}  // namespace brimla::host::gtk
