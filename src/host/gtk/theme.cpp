#include "host/gtk/theme.h"

#include <gtk/gtk.h>

namespace brimla::host::gtk {

namespace {
constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "color-scheme";
}  // namespace

Theme::Theme(std::optional<std::string> fixed) : fixed_(std::move(fixed)) {
  if (!fixed_) {
    // Only when the desktop schema with the key is installed: GSettings aborts on
    // an unknown schema.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
      if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE)) {
        if (g_settings_schema_has_key(schema, kKey)) {
          settings_.reset(g_settings_new(kSchema));
          handler_ = g_signal_connect_swapped(settings_.get(), "changed::color-scheme",
                                              G_CALLBACK(+[](Theme* theme) { theme->apply(); }), this);
        }
        g_settings_schema_unref(schema);
      }
    }
  }
  apply();
}

Theme::~Theme() {
  if (settings_ && handler_) g_signal_handler_disconnect(settings_.get(), handler_);
}

bool Theme::dark() const {
  if (fixed_) return *fixed_ == "dark";
  if (!settings_) return false;
  gchar* scheme = g_settings_get_string(settings_.get(), kKey);
  const bool dark = scheme && g_str_equal(scheme, "prefer-dark");
  g_free(scheme);
  return dark;
}

void Theme::apply() {
  GtkSettings* gtk = gtk_settings_get_default();
  if (!gtk) return;
  // Setting the property reloads the whole theme even when the value stays
  // (measured: 15 ms of the start on an idle machine, over 100 ms on a busy one).
  gboolean current = FALSE;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (const gboolean wanted = dark() ? TRUE : FALSE; wanted != current)
    g_object_set(gtk, "gtk-application-prefer-dark-theme", wanted, nullptr);
}

}  // namespace brimla::host::gtk
