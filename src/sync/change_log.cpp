/*
 * Keeps change notes in memory under one mutex: note() appends while enabled, take() hands over
 * the list and leaves it empty, and enable(false) drops what is still waiting.
 */
#include "sync/change_log.h"

namespace brimla::sync {

void ChangeLog::note(std::span<const std::string> ids, TimePoint when) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  for (const auto& id : ids) notes_.emplace_back(id, when);
}

std::vector<std::pair<std::string, TimePoint>> ChangeLog::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(notes_, {});
}

void ChangeLog::enable(bool on) {
  std::lock_guard lock(mutex_);
  enabled_ = on;
  if (!on) notes_.clear();
}

bool ChangeLog::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

}  // namespace brimla::sync
