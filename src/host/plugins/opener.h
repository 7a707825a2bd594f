#pragma once
// Group "opener": hands URLs inside the scope to the desktop's default handler,
// and shows files in the file manager.

#include <memory>

#include "host/bridge.h"
#include "host/scope.h"
#include "host/system_handler.h"

namespace brimla::host {

std::shared_ptr<Plugin> make_opener_plugin(UrlScope scope, std::shared_ptr<SystemHandler> system);

// The click rule for links in the page: true when a navigation to `url` from a page
// of `page_origin` goes to the system handler instead (another origin and a scheme
// in `scope`). `new_window`: the link targets "_blank" or Control/Shift was held.
bool opens_externally(const UrlScope& scope, std::string_view page_origin, std::string_view url, bool new_window);

// The origin ("scheme://host[:port]") of an absolute URL, lower-cased scheme and
// host; empty when `url` has no authority.
std::string origin_of(std::string_view url);

}  // namespace brimla::host
