#pragma once
// Group "window": the read-only window queries and the maximize toggle, answered
// through the window seam.

#include <memory>

#include "host/bridge.h"
#include "host/window.h"

namespace brimla::host {

// Answers from `window`'s state; `window` must outlive every request.
std::shared_ptr<Plugin> make_window_plugin(std::shared_ptr<WindowHost> window);

// The answer of query `name` from `state` (args: {"x","y"} for
// monitor_from_point); nullopt when `name` is no query.
std::optional<Outcome> window_query(std::string_view name, const WindowState& state, const Json& args);

}  // namespace brimla::host
