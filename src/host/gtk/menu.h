#pragma once
// The standard menu bar: App (About, Hide, Quit), File (Close Window), Edit (acting
// on the web view), View (Full Screen), Window, Help (Keyboard Shortcuts, which the
// page shows; About). No item sends a command.
// GTK code only; main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/config.h"

namespace brimla::host::gtk {

// The menu bar for `window`; accelerators go to the window. `icon` is shown in About.
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const Identity& identity, GdkPixbuf* icon);

}  // namespace brimla::host::gtk
