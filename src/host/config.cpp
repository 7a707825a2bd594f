/*
 * Turns the application's JSON text into the host configuration. Identity fields are required,
 * whereas window settings are optional and fall back to the defaults of WindowConfig. JSON errors
 * travel as exceptions up to parse_host_config, which returns them as text. The built-in
 * configuration adds the build's own update settings and version, and is kept for the life of the
 * process.
 */
#include "host/config.h"

#include "brimla_config_data.h"

namespace brimla::host {

namespace {

// A missing or null key leaves `into` as it was, which is how defaults survive. A value of the
// wrong type throws.
template <class T>
void take(const Json& object, const char* key, T& into) {
  if (auto found = object.find(key); found != object.end() && !found->is_null()) into = found->get<T>();
}

// Chosen over the template above for optional fields, so the JSON is read as the inner type:
// "minWidth": 800 stores 800, and null leaves the field empty.
template <class T>
void take(const Json& object, const char* key, std::optional<T>& into) {
  if (auto found = object.find(key); found != object.end() && !found->is_null()) into = found->get<T>();
}

// No key is required here, so an empty object yields a window with every default. Fractional sizes
// are cut to whole pixels: 800.5 becomes 800.
WindowConfig parse_window(const Json& w) {
  WindowConfig c;
  take(w, "label", c.label);
  take(w, "create", c.create);
  take(w, "title", c.title);
  take(w, "url", c.url);
  take(w, "width", c.width);
  take(w, "height", c.height);
  take(w, "center", c.center);
  take(w, "minWidth", c.min_width);
  take(w, "minHeight", c.min_height);
  take(w, "maxWidth", c.max_width);
  take(w, "maxHeight", c.max_height);
  take(w, "resizable", c.resizable);
  take(w, "maximizable", c.maximizable);
  take(w, "minimizable", c.minimizable);
  take(w, "closable", c.closable);
  take(w, "decorations", c.decorations);
  take(w, "shadow", c.shadow);
  take(w, "transparent", c.transparent);
  take(w, "fullscreen", c.fullscreen);
  take(w, "maximized", c.maximized);
  take(w, "visible", c.visible);
  take(w, "focus", c.focus);
  take(w, "alwaysOnTop", c.always_on_top);
  take(w, "alwaysOnBottom", c.always_on_bottom);
  take(w, "visibleOnAllWorkspaces", c.visible_on_all_workspaces);
  take(w, "contentProtected", c.content_protected);
  take(w, "acceptFirstMouse", c.accept_first_mouse);
  take(w, "theme", c.theme);
  take(w, "dragDropEnabled", c.drag_drop_enabled);
  take(w, "zoomHotkeysEnabled", c.zoom_hotkeys_enabled);
  take(w, "javascriptEnabled", c.javascript_enabled);
  take(w, "incognito", c.incognito);
  take(w, "devtools", c.devtools);
  return c;
}

}  // namespace

std::string_view app_config_text() { return generated::kAppJson; }
std::string_view capability_text() { return generated::kCapabilityJson; }
std::string_view permissions_text() { return generated::kPermissionsJson; }

std::expected<HostConfig, std::string> parse_host_config(std::string_view app, UpdaterConfig updater) {
  try {
    const Json doc = Json::parse(app);
    HostConfig config;
    Identity& id = config.identity;
    id.product_name = doc.at("productName").get<std::string>();
    id.version = doc.at("version").get<std::string>();
    id.identifier = doc.at("identifier").get<std::string>();
    const Json& package = doc.at("package");
    id.package_name = package.at("name").get<std::string>();
    id.description = package.at("description").get<std::string>();
    id.authors = package.at("authors").get<std::vector<std::string>>();
    // Windows keep the order of the file, and one malformed window fails the whole configuration.
    for (const Json& w : doc.at("windows")) config.windows.push_back(parse_window(w));
    config.updater = std::move(updater);
    return config;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string("malformed host configuration: ") + e.what());
  }
}

const std::expected<HostConfig, std::string>& builtin_host_config() {
  // Initialisation of a local static runs once even when threads race for it. A failed parse is
  // kept too and is not retried.
  static const std::expected<HostConfig, std::string> config = [] {
    auto parsed = parse_host_config(generated::kAppJson, builtin_updater_config());
    // Replaces the version read from the JSON, which must still be present there for the parse to
    // succeed.
    if (parsed) parsed->identity.version = std::string(build_version());
    return parsed;
  }();
  return config;
}

}  // namespace brimla::host
