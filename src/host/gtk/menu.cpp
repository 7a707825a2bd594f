/*
 * Builds a GTK menu bar from a constant table and runs an item's action when its entry is
 * activated. build_menu_bar walks the table, hangs a pointer to the table row on each entry, and
 * connects one shared handler that reads the row back and calls its function with the window's
 * MenuContext. That context belongs to the window object, so the handlers can use it as long as
 * the window exists. Actions reach the window through GTK, the web view through editing commands,
 * and the page through DOM events.
 */
#include "host/gtk/menu.h"

#include <string>

namespace brimla::host::gtk {

namespace {

// Window and view are borrowed; the identity is a copy, so the caller's need not outlive the
// build.
struct MenuContext {
  GtkWindow* window;
  WebKitWebView* view;
  Identity identity;
  GdkPixbuf* icon;  // owned
  bool fullscreen = false;
};

using Action = void (*)(MenuContext*);

struct Item {
  const char* label;  // nullptr: separator
  // 0 means that no key is bound or shown.
  guint key;
  GdkModifierType modifiers;
  // Bound accelerators act on the window; the Edit shortcuts are only shown, so the
  // keys still reach the page (which may handle them itself) and the web view.
  bool bind;
  // A plain function pointer, so the lambdas in the table cannot capture; whatever they need has
  // to come through the context.
  Action action;
};

struct Menu {
  const char* label;
  std::initializer_list<Item> items;
};

void edit(MenuContext* c, const char* command) { webkit_web_view_execute_editing_command(c->view, command); }

void about(MenuContext* c) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, c->identity.product_name.c_str());
  gtk_about_dialog_set_version(about, c->identity.version.c_str());
  gtk_about_dialog_set_comments(about, c->identity.description.c_str());
  if (c->icon) gtk_about_dialog_set_logo(about, c->icon);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), c->window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Runs a nested main loop until the box is answered, so other events are still handled
  // meanwhile.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The page draws the shortcuts window; Ctrl+? itself goes to the page, which opens it too.
void shortcuts(MenuContext* c) {
  // The -1 says the script is zero-terminated; with no callback, its result and any script error
  // are dropped.
  webkit_web_view_evaluate_javascript(c->view, "window.dispatchEvent(new Event('brimla:show-shortcuts'))", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Opens the page's Sync page; Ctrl+Shift+S itself goes to the page, which opens it too.
void open_sync(MenuContext* c) {
  webkit_web_view_evaluate_javascript(c->view, "window.dispatchEvent(new Event('brimla:show-sync'))", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

constexpr auto kNone = static_cast<GdkModifierType>(0);

// The rows must live as long as the menu entries: each entry keeps the address of its Item, and
// the activate handler reads it much later.
const Menu kMenus[] = {
    {"_Brimla",
     {
         {"About Brimla", 0, kNone, false, about},
         {nullptr, 0, kNone, false, nullptr},
         {"Sync…", GDK_KEY_s, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK), false, open_sync},
         {nullptr, 0, kNone, false, nullptr},
         // No dock to bring a hidden window back from: hiding minimises.
         {"Hide Brimla", GDK_KEY_h, GDK_CONTROL_MASK, true, [](MenuContext* c) { gtk_window_iconify(c->window); }},
         {nullptr, 0, kNone, false, nullptr},
         {"Quit Brimla", GDK_KEY_q, GDK_CONTROL_MASK, true,
          [](MenuContext* c) { gtk_widget_destroy(GTK_WIDGET(c->window)); }},
     }},
    {"_File",
     {
         {"Close Window", GDK_KEY_w, GDK_CONTROL_MASK, true,
          [](MenuContext* c) { gtk_window_close(c->window); }},
     }},
    {"_Edit",
     {
         {"Undo", GDK_KEY_z, GDK_CONTROL_MASK, false, [](MenuContext* c) { edit(c, WEBKIT_EDITING_COMMAND_UNDO); }},
         {"Redo", GDK_KEY_z, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK), false,
          [](MenuContext* c) { edit(c, WEBKIT_EDITING_COMMAND_REDO); }},
         {nullptr, 0, kNone, false, nullptr},
         {"Cut", GDK_KEY_x, GDK_CONTROL_MASK, false, [](MenuContext* c) { edit(c, WEBKIT_EDITING_COMMAND_CUT); }},
         {"Copy", GDK_KEY_c, GDK_CONTROL_MASK, false, [](MenuContext* c) { edit(c, WEBKIT_EDITING_COMMAND_COPY); }},
         {"Paste", GDK_KEY_v, GDK_CONTROL_MASK, false,
          [](MenuContext* c) { edit(c, WEBKIT_EDITING_COMMAND_PASTE); }},
         {"Select All", GDK_KEY_a, GDK_CONTROL_MASK, false,
          [](MenuContext* c) { edit(c, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
     }},
    {"_View",
     {
         {"Full Screen", GDK_KEY_F11, kNone, true,
          [](MenuContext* c) {
            // An unrealised window has no GdkWindow and counts as not full screen. The live state
            // is asked, so the toggle stays right when the window manager changed it.
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(c->window));
            const bool now = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
            if (now) gtk_window_unfullscreen(c->window);
            else gtk_window_fullscreen(c->window);
          }},
     }},
    {"_Window",
     {
         {"Minimize", GDK_KEY_m, GDK_CONTROL_MASK, true, [](MenuContext* c) { gtk_window_iconify(c->window); }},
         {"Zoom", 0, kNone, false,
          [](MenuContext* c) {
            if (gtk_window_is_maximized(c->window)) gtk_window_unmaximize(c->window);
            else gtk_window_maximize(c->window);
          }},
     }},
    {"_Help",
     {
         {"Keyboard Shortcuts", GDK_KEY_question, GDK_CONTROL_MASK, false, shortcuts},
         {"About Brimla", 0, kNone, false, about},
     }},
};

}  // namespace

GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const Identity& identity, GdkPixbuf* icon) {
  // Takes its own reference to the icon, so the caller may drop its pixbuf right after this call.
  auto* context = new MenuContext{window, view, identity, icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr};
  // GLib calls this function when the window object is finalised, which frees the context only
  // after the entries' last use of it.
  g_object_set_data_full(G_OBJECT(window), "brimla-menu", context, [](gpointer data) {
    auto* c = static_cast<MenuContext*>(data);
    if (c->icon) g_object_unref(c->icon);
    delete c;
  });

  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accelerators);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Menu& menu : kMenus) {
    // The underscore marks the letter that opens the menu with Alt; entry labels further down are
    // taken literally.
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(menu.label);
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), accelerators);
    for (const Item& item : menu.items) {
      if (!item.label) {
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entry = gtk_menu_item_new_with_label(item.label);
      // Ctrl+Q has a key and bind, so it becomes a working accelerator; Ctrl+C has a key without
      // bind, so its text is only drawn beside the label; Zoom has key 0 and gets neither.
      if (item.key && item.bind)
        gtk_widget_add_accelerator(entry, "activate", accelerators, item.key, item.modifiers, GTK_ACCEL_VISIBLE);
      else if (item.key)
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(entry))), item.key, item.modifiers);
      g_object_set_data(G_OBJECT(entry), "brimla-item", const_cast<Item*>(&item));
      // The plus sign turns the captureless lambda into a plain function pointer, which G_CALLBACK
      // can cast.
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer data) {
                         auto* item = static_cast<const Item*>(g_object_get_data(G_OBJECT(entry), "brimla-item"));
                         item->action(static_cast<MenuContext*>(data));
                       }),
                       context);
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // The window and the submenus hold their own references by now.
  g_object_unref(accelerators);
  return bar;
}

}  // namespace brimla::host::gtk
