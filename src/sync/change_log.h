#pragma once
// When the quest service changed each quest: noted by a hook after each
// committed write (in memory, no I/O on the command's path) and taken by the
// sync, which keeps them in sync.sqlite for the merge. Thread-safe.

#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sync/time.h"

namespace brimla::sync {

class ChangeLog {
 public:
  // Notes that the quests `ids` changed at `when`. Ignored while disabled. Any thread.
  void note(std::span<const std::string> ids, TimePoint when);
  // The notes since the last take, oldest first. Any thread.
  std::vector<std::pair<std::string, TimePoint>> take();
  // Off while no account is configured, so nothing is kept for nobody. Any thread.
  void enable(bool on);
  bool enabled() const;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::vector<std::pair<std::string, TimePoint>> notes_;
};

}  // namespace brimla::sync
