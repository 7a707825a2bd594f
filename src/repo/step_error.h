#pragma once
// A failed database step of a command: its fixed message (step_messages.h),
// then the database's own error text after ": ".

#include <expected>
#include <string>
#include <string_view>

#include "errors/with_cause.h"

namespace brimla {

inline std::unexpected<std::string> step_error(std::string_view message, std::string_view cause) {
  return std::unexpected(with_cause(message, cause));
}

}  // namespace brimla
