/*
 * Restores a window's saved geometry, follows its changes through GTK events and writes the result
 * back on destruction. One heap-allocated record per window is shared by the signal handlers:
 * configure events update size and position, state events the maximised flag, and the destroy
 * handler saves them.
 */
#include "host/gtk/window_memory.h"

#include "host/window_memory.h"

namespace brimla::host::gtk {

namespace {

struct Memory {
  std::filesystem::path file;
  RememberedWindow window;
};

constexpr auto kUnmovable = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;

// The size and position while neither maximised nor full screen: a window
// restored from either comes back to them.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* memory = static_cast<Memory*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // With either flag set the event is ignored, so an 800 x 600 window that fills a 1920 x 1080
  // screen keeps 800 x 600 in the record.
  if (gdk && (gdk_window_get_state(gdk) & kUnmovable)) return FALSE;
  gtk_window_get_size(GTK_WINDOW(widget), &memory->window.size.width, &memory->window.size.height);
  Point at;
  gtk_window_get_position(GTK_WINDOW(widget), &at.x, &at.y);
  memory->window.position = at;
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<Memory*>(data)->window.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  return FALSE;
}

}  // namespace

void restore_and_remember(GtkWindow* window, const std::filesystem::path& file, Size fallback) {
  // The fallback size, no position and not maximised stand when nothing can be read from the file.
  auto* memory = new Memory{file, {fallback, std::nullopt, false}};
  if (const auto remembered = read_window_memory(file)) memory->window = *remembered;
  gtk_window_set_default_size(window, memory->window.size.width, memory->window.size.height);
  // Where the platform lets an application place its window (X11, not Wayland).
  if (memory->window.position) gtk_window_move(window, memory->window.position->x, memory->window.position->y);
  if (memory->window.maximized) gtk_window_maximize(window);

  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), memory);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), memory);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* memory = static_cast<Memory*>(data);
                     (void)write_window_memory(memory->file, memory->window);
                   }),
                   memory);
  // Hands the record to the window, which frees it on finalisation. That comes after "destroy", so
  // the handler above can still read it.
  g_object_set_data_full(G_OBJECT(window), "brimla-window-memory", memory,
                         [](gpointer data) { delete static_cast<Memory*>(data); });
}

}  // namespace brimla::host::gtk
