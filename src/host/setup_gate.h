#pragma once
// Requests that reach the window before its setup hook has returned wait here
// and are answered once it has, in the order they came.

#include <functional>
#include <vector>

namespace brimla::host {

class SetupGate {
 public:
  // Runs `handle` now once the gate is open; until then keeps it. The thread
  // that owns the window only.
  void run_or_hold(std::function<void()> handle);
  // Opens the gate and runs what it kept, oldest first. Once, on the same thread.
  void open();

 private:
  bool open_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace brimla::host
