#pragma once
// A small SQLite connection pool: bounded, FIFO waiters, idle and lifetime
// limits, a liveness check before hand-out. Safe to use from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

struct sqlite3;

namespace brimla::db {

using namespace std::chrono_literals;

struct PoolOptions {
  std::size_t max_connections = 10;
  std::size_t min_connections = 0;
  std::chrono::milliseconds acquire_timeout = 30s;  // also the deadline for opening
  std::chrono::milliseconds idle_timeout = 10min;
  std::chrono::milliseconds max_lifetime = 30min;
  std::chrono::milliseconds busy_timeout = 5s;
};

class Pool;

// A connection on loan from the pool; goes back when destroyed. Move-only.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  sqlite3* get() const { return handle_; }
  operator sqlite3*() const { return handle_; }

  // Closes the connection instead of returning it (after an unrecoverable error).
  void discard();

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, sqlite3* handle, std::chrono::steady_clock::time_point born)
      : pool_(std::move(pool)), handle_(handle), born_(born) {}
  std::shared_ptr<Pool> pool_;
  sqlite3* handle_ = nullptr;
  std::chrono::steady_clock::time_point born_{};
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the pool for the SQLite file at `path`. Never creates the file. Opens
  // one connection (which must pass its setup) and keeps it idle, so a database
  // that cannot be opened fails here with the database's error text.
  static std::expected<std::shared_ptr<Pool>, std::string> open(std::string path, PoolOptions options = {});

  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Hands out a checked connection, opening a new one while fewer than
  // max_connections exist. Otherwise waits in arrival order until one is
  // returned; fails after acquire_timeout. Any thread.
  std::expected<PooledConnection, std::string> acquire();

  // Runs the periodic upkeep (closing idle and over-age connections) on `executor`
  // until the pool is destroyed or the executor's context ends.
  void start_upkeep(asio::any_io_executor executor, std::chrono::milliseconds period = 30s);

  // Closes idle connections that are past their idle or lifetime limit. Any thread.
  void reap();

  const std::string& path() const { return path_; }
  const PoolOptions& options() const { return options_; }

  // Connections currently open (idle and on loan).
  std::size_t size() const;
  std::size_t idle_count() const;
  // Callers of acquire() currently waiting for a connection.
  std::size_t waiting() const;

 private:
  friend class PooledConnection;
  struct Idle {
    sqlite3* handle;
    std::chrono::steady_clock::time_point born;
    std::chrono::steady_clock::time_point since;
  };
  struct Waiter;

  Pool(std::string path, PoolOptions options);
  std::expected<sqlite3*, std::string> connect() const;
  void give_back(sqlite3* handle, std::chrono::steady_clock::time_point born, bool discard);
  bool usable(const Idle& idle, std::chrono::steady_clock::time_point now) const;
  static void schedule_upkeep(std::weak_ptr<Pool> self, std::shared_ptr<asio::steady_timer> timer,
                              std::chrono::milliseconds period);

  std::string path_;
  PoolOptions options_;
  mutable std::mutex mutex_;
  std::deque<Idle> idle_;
  std::deque<Waiter*> waiters_;
  std::size_t open_ = 0;
};

}  // namespace brimla::db
