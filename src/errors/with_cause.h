#pragma once
// The one shape of a failure text: a fixed message, then ": " and the cause
// where there is one (the database's, the system's, the network library's).

#include <string>
#include <string_view>

namespace brimla {

// "message: cause", or `message` alone when `cause` is empty.
inline std::string with_cause(std::string_view message, std::string_view cause) {
  std::string text(message);
  if (!cause.empty()) text.append(": ").append(cause);
  return text;
}

}  // namespace brimla
