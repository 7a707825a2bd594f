/*
 * Makes the callback that shows a start-up failure as a modal GTK error box, capturing the title
 * and the creating thread's id in advance so that a later call can tell whether it may touch GTK.
 */
#include "host/gtk/fatal_dialog.h"

#include <gtk/gtk.h>

#include <thread>

namespace brimla::host::gtk {

FatalNotice fatal_dialog(std::string product_name) {
  return [title = product_name + " could not start", main = std::this_thread::get_id()](std::string_view text) {
    // GTK belongs to the main thread; a failure elsewhere keeps to standard error.
    if (std::this_thread::get_id() != main) return;
    const std::string message(text);
    // The "%s" keeps a percent sign in the name or message from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  };
}

}  // namespace brimla::host::gtk
