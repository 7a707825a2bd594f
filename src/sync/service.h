#pragma once
// When syncs run: on their own thread, one at a time, after the first paint,
// about 2 s after a write of the quest service (coalesced), every 5 minutes and
// on request; after a failure, with growing pauses. Quest commands never wait
// for it: their hook only notes the change.

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "sync/engine.h"

namespace brimla::sync {

using namespace std::chrono_literals;

struct ScheduleOptions {
  std::chrono::milliseconds after_write = 2s;
  std::chrono::milliseconds period = 5min;
  std::chrono::milliseconds first_retry = 15s;  // doubles after each failure in a row
  std::chrono::milliseconds longest_retry = 10min;
  std::chrono::milliseconds again = 1s;  // quests changed while a sync ran
};

class SyncService {
 public:
  // Starts the sync thread. `quests_changed` runs on it after a sync that
  // changed quests in brimla.sqlite.
  SyncService(std::unique_ptr<Engine> engine, std::shared_ptr<ChangeLog> changes, ScheduleOptions options,
              std::function<void()> quests_changed);
  // Stops a running transfer and ends the thread.
  ~SyncService();
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // The hook after each committed write of the quest service: notes the ids
  // and when, and asks for a sync soon. Never blocks. Any thread.
  void quests_written(std::span<const std::string> ids);
  // The page has painted: a first sync now, when configured. Any thread.
  void first_paint();

  // Commands; each answers on the sync thread once its turn came. Any thread.
  void connect(std::string url, std::string username, std::string password,
               std::function<void(caldav::Result<std::vector<caldav::Collection>>)> done);
  void use(std::string collection, std::function<void(std::expected<Status, std::string>)> done);
  void sync_now(std::function<void(Status)> done);
  void stop(std::function<void(Status)> done);
  Status status() const { return engine_->status(); }

 private:
  using Clock = std::chrono::steady_clock;
  void schedule(Clock::time_point at);  // sync thread only
  void run_sync();                      // sync thread only

  std::unique_ptr<Engine> engine_;
  std::shared_ptr<ChangeLog> changes_;
  ScheduleOptions options_;
  std::function<void()> quests_changed_;

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::steady_timer timer_;
  std::optional<Clock::time_point> due_;
  std::optional<Clock::time_point> resting_until_;  // after failures
  int failures_ = 0;
  std::vector<std::function<void(Status)>> waiting_;  // sync_now callers
  std::thread thread_;
};

}  // namespace brimla::sync
