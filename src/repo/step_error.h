#pragma once
// A failed database step of a command: its fixed message, then the database's
// own error text after ": ".

#include <expected>
#include <string>
#include <string_view>

namespace brimla {

// Steps shared by every command that opens a transaction.
inline constexpr std::string_view kBeginTransactionFailed = "failed to begin transaction";
inline constexpr std::string_view kCommitFailed = "Failed to commit transaction";

inline std::unexpected<std::string> step_error(std::string_view message, std::string_view cause) {
  std::string text(message);
  if (!cause.empty()) text.append(": ").append(cause);
  return std::unexpected(std::move(text));
}

}  // namespace brimla
