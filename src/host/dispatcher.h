#pragma once
// What the host asks of an application's command dispatcher: its signature and
// the values it answers with. Header-only, so that the application's commands
// build without the rest of the host.

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace brimla::host {

// ordered_json keeps keys in insertion order, which the wire formats rely on.
using Json = nlohmann::ordered_json;

// The answer to one request: a JSON value, or the error text handed to the page.
using Outcome = std::expected<Json, std::string>;

// Called exactly once per request, from any thread.
using Reply = std::function<void(Outcome)>;

// The application's command dispatcher. Returns false, without calling `reply`,
// when it does not take `command`; otherwise calls `reply` exactly once, later.
using Dispatcher = std::function<bool(const std::string& command, Json args, Reply reply)>;

}  // namespace brimla::host
