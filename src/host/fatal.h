#pragma once
// Start-up failures end the process.

#include <functional>
#include <string_view>

namespace brimla::host {

inline constexpr int kFatalExitStatus = 101;

// Writes `message` (+ ": " + `cause` when given) and a newline to standard error,
// shows the same text through the notice when one is set, then ends the process
// with status 101 without running exit handlers. Any thread.
[[noreturn]] void fatal(std::string_view message, std::string_view cause = {});

// How a start-up failure is shown to someone who sees no standard error (a
// native dialog); returns when the user dismissed it. Set once, on the main
// thread, before other threads can fail.
using FatalNotice = std::function<void(std::string_view text)>;
void set_fatal_notice(FatalNotice notice);

}  // namespace brimla::host
