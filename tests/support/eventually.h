#pragma once
// Waiting in tests for a state that another thread reaches.

#include <chrono>
#include <thread>

namespace brimla::testing {

// Checks `holds` until it is true; false when `limit` passes first. The limit
// only bounds a failing run: a passing one never depends on it.
template <class Predicate>
bool eventually(Predicate holds, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace brimla::testing
