#include "db/pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <vector>


namespace brimla::db {

using Clock = std::chrono::steady_clock;

// A thread waiting for a connection. It is handed either a returned connection or
// the right to open a new one (a slot freed by a closed connection).
struct Pool::Waiter {
  std::condition_variable ready;
  sqlite3* handle = nullptr;
  Clock::time_point born{};
  bool slot = false;
};

// ------------------------------------------------------------ PooledConnection

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), handle_(std::exchange(other.handle_, nullptr)), born_(other.born_) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    if (pool_ && handle_) pool_->give_back(handle_, born_, false);
    pool_ = std::move(other.pool_);
    handle_ = std::exchange(other.handle_, nullptr);
    born_ = other.born_;
  }
  return *this;
}

PooledConnection::~PooledConnection() {
  if (pool_ && handle_) pool_->give_back(handle_, born_, false);
}

void PooledConnection::discard() {
  if (pool_ && handle_) pool_->give_back(std::exchange(handle_, nullptr), born_, true);
  pool_.reset();
}

// ------------------------------------------------------------------------ Pool

Pool::Pool(std::string path, PoolOptions options) : path_(std::move(path)), options_(options) {}

Pool::~Pool() {
  for (const Idle& idle : idle_) sqlite3_close_v2(idle.handle);
}

std::expected<std::shared_ptr<Pool>, std::string> Pool::open(std::string path, PoolOptions options) {
  std::shared_ptr<Pool> pool(new Pool(std::move(path), options));
  // Opening checks one real connection and keeps it for the first caller.
  auto first = pool->acquire();
  if (!first) return std::unexpected(first.error());
  return pool;
}

std::expected<sqlite3*, std::string> Pool::connect() const {
  sqlite3* handle = nullptr;
  // No SQLITE_OPEN_CREATE: only the bootstrap creates the file.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path_.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
    std::string error = handle ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, static_cast<int>(options_.busy_timeout.count()));
  sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
  // Reads map the file instead of copying each page out of the kernel: today's
  // list scans the whole table twice (no index but the key), and the copies were
  // half of its time. Writes still go through the file.
  char* message = nullptr;
  if (sqlite3_exec(handle, "PRAGMA foreign_keys = ON; PRAGMA mmap_size = 268435456;", nullptr, nullptr, &message) !=
      SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(handle);
    sqlite3_free(message);
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  return handle;
}

bool Pool::usable(const Idle& idle, Clock::time_point now) const {
  if (now - idle.born >= options_.max_lifetime) return false;
  if (now - idle.since >= options_.idle_timeout) return false;
  // A connection left inside a transaction must never be lent out again.
  return sqlite3_get_autocommit(idle.handle) != 0;
}

std::expected<PooledConnection, std::string> Pool::acquire() {
  const auto deadline = Clock::now() + options_.acquire_timeout;
  std::unique_lock lock(mutex_);
  std::vector<sqlite3*> stale;
  sqlite3* handed = nullptr;
  Clock::time_point born{};

  while (!idle_.empty() && waiters_.empty()) {
    Idle idle = idle_.back();  // the most recently used one is the warmest
    idle_.pop_back();
    if (usable(idle, Clock::now())) {
      handed = idle.handle;
      born = idle.born;
      break;
    }
    stale.push_back(idle.handle);
    --open_;
  }

  if (!handed) {
    if (open_ < options_.max_connections && waiters_.empty()) {
      ++open_;
    } else {
      Waiter waiter;
      waiters_.push_back(&waiter);
      const bool served = waiter.ready.wait_until(lock, deadline, [&] { return waiter.handle || waiter.slot; });
      if (!served) {
        std::erase(waiters_, &waiter);
        lock.unlock();
        for (sqlite3* handle : stale) sqlite3_close_v2(handle);
        return std::unexpected("pool timed out while waiting for an open connection");
      }
      handed = waiter.handle;
      born = waiter.born;
    }
  }
  lock.unlock();
  for (sqlite3* handle : stale) sqlite3_close_v2(handle);

  if (handed) return PooledConnection(shared_from_this(), handed, born);

  // We hold a slot: open a new connection outside the lock.
  auto opened = connect();
  if (!opened) {
    give_back(nullptr, {}, true);  // frees the slot for the next waiter
    return std::unexpected(opened.error());
  }
  return PooledConnection(shared_from_this(), *opened, Clock::now());
}

void Pool::give_back(sqlite3* handle, Clock::time_point born, bool discard) {
  const auto now = Clock::now();
  if (handle && !discard) {
    // A transaction left open (an early return) is undone before reuse.
    if (sqlite3_get_autocommit(handle) == 0) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    discard = sqlite3_get_autocommit(handle) == 0 || now - born >= options_.max_lifetime;
  }
  std::unique_lock lock(mutex_);
  if (!handle || discard) {
    // The slot passes to the first waiter, who opens a fresh connection.
    if (!waiters_.empty()) {
      Waiter* next = waiters_.front();
      waiters_.pop_front();
      next->slot = true;
      next->ready.notify_one();
    } else {
      --open_;
    }
    lock.unlock();
    if (handle) sqlite3_close_v2(handle);
    return;
  }
  if (!waiters_.empty()) {
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->handle = handle;
    next->born = born;
    next->ready.notify_one();
    return;
  }
  idle_.push_back(Idle{handle, born, now});
}

void Pool::reap() {
  std::vector<sqlite3*> closing;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    std::erase_if(idle_, [&](const Idle& idle) {
      if (open_ <= options_.min_connections || usable(idle, now)) return false;
      closing.push_back(idle.handle);
      --open_;
      return true;
    });
  }
  for (sqlite3* handle : closing) sqlite3_close_v2(handle);
}

void Pool::start_upkeep(asio::any_io_executor executor, std::chrono::milliseconds period) {
  // The timer belongs to its own pending wait, never to the pool: it must not
  // outlive the executor's context, which may end before or after the pool.
  schedule_upkeep(weak_from_this(), std::make_shared<asio::steady_timer>(std::move(executor)), period);
}

void Pool::schedule_upkeep(std::weak_ptr<Pool> self, std::shared_ptr<asio::steady_timer> timer,
                           std::chrono::milliseconds period) {
  timer->expires_after(period);
  // Holds the pool only weakly: upkeep never keeps it alive, and ends at the first
  // tick after the pool is gone.
  timer->async_wait([self = std::move(self), timer, period](const std::error_code& ec) {
    if (ec) return;
    auto pool = self.lock();
    if (!pool) return;
    pool->reap();
    schedule_upkeep(self, timer, period);
  });
}

std::size_t Pool::size() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t Pool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace brimla::db
