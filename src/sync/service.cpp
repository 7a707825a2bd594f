/*
 * Runs an Engine on one thread of its own and decides when it syncs next. Public calls post
 * handlers to the io_context, so the timer, the pause, the failure count and the waiting callers
 * are touched by that thread alone and need no lock. Requests for a later run meet in schedule(),
 * which keeps a single timer; run_sync() does the work, answers waiting callers and schedules the
 * next run from the outcome.
 */
#include "sync/service.h"

#include <asio/post.hpp>

namespace brimla::sync {

SyncService::SyncService(std::unique_ptr<Engine> engine, std::shared_ptr<ChangeLog> changes, ScheduleOptions options,
                         std::function<void()> quests_changed)
    : engine_(std::move(engine)),
      changes_(std::move(changes)),
      options_(options),
      quests_changed_(std::move(quests_changed)),
      work_(asio::make_work_guard(context_)),
      timer_(context_) {
  // Started last, once the members it uses exist. The work guard keeps run() from returning while
  // nothing is queued.
  thread_ = std::thread([this] { context_.run(); });
}

SyncService::~SyncService() {
  // Called directly, not posted: a running sync occupies the thread, and a posted handler would
  // wait behind it.
  engine_->cancel(true);
  asio::post(context_, [this] {
    timer_.cancel();
    work_.reset();
  });
  thread_.join();
}

void SyncService::quests_written(std::span<const std::string> ids) {
  if (!changes_->enabled()) return;  // no account: nothing to note, nothing to run
  changes_->note(ids, std::chrono::system_clock::now());
  // The delay counts from when this handler runs. With a 2 s delay, writes at 0 s and 1 s share
  // the run due at 2 s, since the second asks for 3 s.
  asio::post(context_, [this] { schedule(Clock::now() + options_.after_write); });
}

void SyncService::first_paint() {
  asio::post(context_, [this] {
    if (engine_->configured()) schedule(Clock::now());
  });
}

void SyncService::connect(std::string url, std::string username, std::string password,
                          std::function<void(caldav::Result<std::vector<caldav::Collection>>)> done) {
  asio::post(context_, [this, url = std::move(url), username = std::move(username), password = std::move(password),
                        done = std::move(done)]() mutable {
    auto found = engine_->connect(url, username, password);
    std::fill(password.begin(), password.end(), '\0');
    done(std::move(found));
  });
}

void SyncService::use(std::string collection, std::function<void(std::expected<Status, std::string>)> done) {
  asio::post(context_, [this, collection = std::move(collection), done = std::move(done)] {
    auto used = engine_->use(collection);
    if (!used) return done(std::unexpected(used.error()));
    failures_ = 0;
    // Without this, schedule() would push the first sync of the new collection to the end of an
    // old pause.
    resting_until_.reset();
    schedule(Clock::now());
    done(engine_->status());
  });
}

void SyncService::sync_now(std::function<void(Status)> done) {
  asio::post(context_, [this, done = std::move(done)] {
    waiting_.push_back(done);
    if (waiting_.size() > 1) return;  // one sync answers every caller that waited for it
    // Posted rather than run here, so that sync_now() handlers already in the queue can join the
    // list first.
    asio::post(context_, [this] {
      resting_until_.reset();
      run_sync();
    });
  });
}

void SyncService::stop(std::function<void(Status)> done) {
  engine_->cancel(true);  // a running sync ends at its next transfer step
  asio::post(context_, [this, done = std::move(done)] {
    // Runs after the cancelled sync has returned, and lifts the cancel so that later syncs can
    // work.
    engine_->cancel(false);
    engine_->stop();
    timer_.cancel();
    due_.reset();
    resting_until_.reset();
    failures_ = 0;
    done(engine_->status());
  });
}

void SyncService::schedule(Clock::time_point at) {
  if (resting_until_ && at < *resting_until_) at = *resting_until_;
  if (due_ && *due_ <= at) return;  // one already comes sooner: it covers this
  due_ = at;
  // Setting a new time cancels the pending wait, whose handler then gets an error and leaves
  // `due_` alone.
  timer_.expires_at(at);
  timer_.async_wait([this](const std::error_code& error) {
    if (error) return;  // moved or cancelled
    // Cleared before the run, as run_sync() schedules the next one and a past `due_` would make
    // schedule() return early.
    due_.reset();
    run_sync();
  });
}

void SyncService::run_sync() {
  const SyncOutcome outcome = engine_->sync();
  auto callers = std::exchange(waiting_, {});
  const Status status = engine_->status();
  for (auto& done : callers) done(status);
  if (outcome.local_changed && quests_changed_) quests_changed_();
  // No next run is set here; a later call has to ask for one.
  if (!outcome.ran) return;

  const auto now = Clock::now();
  if (outcome.again_soon) {
    schedule(now + options_.again);
  } else if (!outcome.ok) {
    ++failures_;
    // With the defaults the pauses are 15, 30, 60, 120, 240 and 480 s; the seventh would be 960 s
    // and is held at 600 s. The cap of 16 bounds the shift however long the failures last.
    auto pause = options_.first_retry * (1LL << std::min(failures_ - 1, 16));
    if (pause > options_.longest_retry) pause = options_.longest_retry;
    // Also holds back runs asked for by writes, which schedule() moves to the end of the pause.
    resting_until_ = now + pause;
    schedule(*resting_until_);
  } else {
    failures_ = 0;
    resting_until_.reset();
    schedule(now + options_.period);
  }
}

}  // namespace brimla::sync
