#pragma once
// A request as the page posts it: {"cmd": <command id>, "args": <argument object>}.

#include <expected>
#include <string>

#include "host/bridge.h"

namespace brimla::host {

// The Request that `message` carries for a page of `origin` in window
// `window_label`. Fails with "invalid message: expected {cmd, args}" unless it is
// an object with a string "cmd"; a missing or null "args" is an empty object.
std::expected<Request, std::string> request_from_message(Json message, std::string origin, std::string window_label);

}  // namespace brimla::host
