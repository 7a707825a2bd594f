#pragma once
// Group "app": the application's identity and the web-view host's version.

#include <memory>

#include "host/bridge.h"
#include "host/config.h"

namespace brimla::host {

// `webview_version`: the version of the web-view engine, e.g. "2.50.6".
std::shared_ptr<Plugin> make_app_plugin(Identity identity, std::string webview_version);

}  // namespace brimla::host
