#pragma once
// Start-up failures end the process.

#include <string_view>

namespace brimla::host {

inline constexpr int kFatalExitStatus = 101;

// Writes `message` (+ ": " + `cause` when given) and a newline to standard error,
// then ends the process with status 101 without running exit handlers. Any thread.
[[noreturn]] void fatal(std::string_view message, std::string_view cause = {});

}  // namespace brimla::host
