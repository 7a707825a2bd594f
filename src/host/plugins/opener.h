#pragma once
// Group "opener": hands URLs inside the scope to the desktop's default handler,
// and shows files in the file manager.

#include <memory>

#include "host/bridge.h"
#include "host/scope.h"
#include "host/system_handler.h"

namespace brimla::host {

std::shared_ptr<Plugin> make_opener_plugin(UrlScope scope, std::shared_ptr<SystemHandler> system);

}  // namespace brimla::host
