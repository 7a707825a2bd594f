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

}  // namespace brimla::host
