/*
 * Queues callbacks until open(), which sets its flag first so that callbacks arriving during the
 * drain run at once.
 */
#include "host/setup_gate.h"

#include <utility>

namespace brimla::host {

void SetupGate::run_or_hold(std::function<void()> handle) {
  if (open_) return handle();
  held_.push_back(std::move(handle));
}

void SetupGate::open() {
  open_ = true;
  for (auto& handle : std::exchange(held_, {})) handle();
}

}  // namespace brimla::host
