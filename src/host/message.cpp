#include "host/message.h"

namespace brimla::host {

std::expected<Request, std::string> request_from_message(Json message, std::string origin, std::string window_label) {
  auto command = message.is_object() ? message.find("cmd") : message.end();
  if (command == message.end() || !command->is_string())
    return std::unexpected(std::string("invalid message: expected {cmd, args}"));
  Request request;
  request.origin = std::move(origin);
  request.window_label = std::move(window_label);
  request.command = command->get<std::string>();
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) request.args = std::move(*args);
  return request;
}

// Written around the data's own text so a long list is not copied into a
// second tree first.
std::string reply_envelope(const Outcome& outcome) {
  constexpr auto kReplace = Json::error_handler_t::replace;
  if (!outcome) return Json{{"ok", false}, {"error", outcome.error()}}.dump(-1, ' ', false, kReplace);
  return "{\"ok\":true,\"data\":" + outcome->dump(-1, ' ', false, kReplace) + "}";
}

}  // namespace brimla::host
