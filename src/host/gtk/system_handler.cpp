/*
 * Opens links with the desktop's default application and shows files in the file manager, both
 * through GIO. Revealing a file first asks the file manager over the session bus to select it, and
 * falls back to opening the parent directory the way a link is opened. The handler keeps no state
 * of its own, and failures come back as text.
 */
#include "host/gtk/system_handler.h"

#include <gio/gio.h>

#include <filesystem>

namespace brimla::host::gtk {

namespace {

// Takes ownership of `error`: the message is copied before the free, and null gives "unknown
// error".
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class GioSystemHandler final : public SystemHandler {
 public:
  std::expected<void, std::string> open_uri(std::string_view uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error))
      return std::unexpected(take_error(error));
    return {};
  }

  std::expected<void, std::string> reveal(std::string_view path) override {
    GFile* file = g_file_new_for_path(std::string(path).c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    const std::string item = uri;
    g_free(uri);
    // The file manager selects the item when it offers the FileManager1 interface.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      const gchar* items[] = {item.c_str(), nullptr};
      // Blocks the caller for at most 2000 ms. An error or timeout gives null, which leads to the
      // directory fallback, not to a failure.
      GVariant* result = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      g_object_unref(bus);
      if (result) {
        g_variant_unref(result);
        return {};
      }
    }
    // Otherwise open the directory that holds it.
    GFile* parent = g_file_new_for_path(std::filesystem::path(path).parent_path().c_str());
    gchar* parent_uri = g_file_get_uri(parent);
    g_object_unref(parent);
    auto opened = open_uri(parent_uri);
    g_free(parent_uri);
    return opened;
  }
};

}  // namespace

std::shared_ptr<SystemHandler> make_system_handler() { return std::make_shared<GioSystemHandler>(); }

}  // namespace brimla::host::gtk
