#pragma once
// The window's messages: a request as the page posts it, {"cmd": <command id>,
// "args": <argument object>}, and the reply it gets back.

#include <expected>
#include <string>

#include "host/bridge.h"

namespace brimla::host {

// The Request that `message` carries for a page of `origin` in window
// `window_label`. Fails with "invalid message: expected {cmd, args}" unless it is
// an object with a string "cmd"; a missing or null "args" is an empty object.
std::expected<Request, std::string> request_from_message(Json message, std::string origin, std::string window_label);

// The reply to a request as JSON text, which the page parses:
// {"ok":true,"data":<value>} or {"ok":false,"error":<text>}. Invalid UTF-8 in
// either is replaced, so the text is always valid JSON.
std::string reply_envelope(const Outcome& outcome);

}  // namespace brimla::host
