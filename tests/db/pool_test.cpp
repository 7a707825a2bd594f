/*
 * Exercises the connection pool on real database files: its size limit, the queue for a free
 * connection, the state of connections handed out again, and the closing of idle ones. A
 * connection goes back when its PooledConnection is destroyed or assigned over, so inner scopes
 * and the held vectors decide how many are in use at a time. Short timeouts passed through
 * PoolOptions keep the timing tests quick, and eventually() waits for states that other threads
 * bring about.
 */
#include "db/pool.h"

#include <gtest/gtest.h>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "db/setup_db.h"
#include "db/statement.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace brimla::db {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::TempDir;

// Goes through the whole setup_db, so the quests table exists. A failure is recorded with its text
// and gives null, which callers must check before use.
std::shared_ptr<Pool> migrated_pool(const TempDir& dir, PoolOptions options = {}) {
  auto pool = setup_db(dir.path(), "com.brimla.app", options);
  EXPECT_TRUE(pool) << (pool ? "" : pool.error().text());
  return pool ? *pool : nullptr;
}

TEST(Pool, DoesNotCreateAMissingFile) {
  TempDir dir;
  auto pool = Pool::open((dir / "absent.sqlite").string());
  ASSERT_FALSE(pool);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.sqlite"));
}

TEST(Pool, EleventhAcquirerWaitsUntilTheDeadline) {
  TempDir dir;
  // Only the timeout is set, so the default limit of ten connections applies.
  auto pool = migrated_pool(dir, PoolOptions{.acquire_timeout = 300ms});
  ASSERT_TRUE(pool);
  std::vector<PooledConnection> held;
  for (int i = 0; i < 10; ++i) {
    auto connection = pool->acquire();
    ASSERT_TRUE(connection) << connection.error();
    held.push_back(std::move(*connection));
  }
  EXPECT_EQ(pool->size(), 10u);

  auto eleventh = pool->acquire();
  ASSERT_FALSE(eleventh);
  EXPECT_NE(eleventh.error().find("timed out"), std::string::npos);
  // The acquirer that gave up must not have opened a connection beyond the limit.
  EXPECT_EQ(pool->size(), 10u);
}

TEST(Pool, WaitersAreServedInArrivalOrderWhenConnectionsReturn) {
  TempDir dir;
  // With a single connection every thread has to queue, and the long timeout keeps a slow machine
  // from turning a wait into a failure.
  auto pool = migrated_pool(dir, PoolOptions{.max_connections = 1, .acquire_timeout = 10min});
  ASSERT_TRUE(pool);
  auto only = pool->acquire();
  ASSERT_TRUE(only);

  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    // The number is captured by value, because the loop variable changes while the thread runs.
    waiters.emplace_back([&, i] {
      auto connection = pool->acquire();
      ASSERT_TRUE(connection);
      // The number is stored while this thread still holds the only connection, so the next waiter
      // can't get in before it and the list shows the true order of service.
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    // The next one arrives only once this one is queued.
    EXPECT_TRUE(eventually([&] { return pool->waiting() == static_cast<std::size_t>(i) + 1; })) << "waiter " << i;
  }
  *only = PooledConnection();  // hand it back: the queue drains one by one
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(pool->waiting(), 0u);
  EXPECT_EQ(pool->size(), 1u);
}

// SQLite keeps foreign key enforcement as a setting of each connection, not of the file, so
// checking one connection would say nothing about the other nine.
TEST(Pool, EveryConnectionEnforcesForeignKeys) {
  TempDir dir;
  auto pool = migrated_pool(dir);
  ASSERT_TRUE(pool);
  // Holding all ten at once forces ten different connections; one returned in between could simply
  // be handed out again.
  std::vector<PooledConnection> held;
  for (int i = 0; i < 10; ++i) {
    auto connection = pool->acquire();
    ASSERT_TRUE(connection);
    held.push_back(std::move(*connection));
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    sqlite3* db = held[i];
    const std::string root = "root" + std::to_string(i);
    const std::string child = "child" + std::to_string(i);
    ASSERT_TRUE(exec(db, ("INSERT INTO quests (id, title) VALUES ('" + root + "', 'r')").c_str()));
    ASSERT_TRUE(exec(db, ("INSERT INTO quests (id, title, parent_id) VALUES ('" + child + "', 'c', '" + root + "')").c_str()));
    // A missing parent is refused...
    EXPECT_FALSE(exec(db, ("INSERT INTO quests (id, title, parent_id) VALUES ('orphan" + std::to_string(i) + "', 'o', 'nobody')").c_str()));
    // ...and deleting the parent takes the child with it.
    ASSERT_TRUE(exec(db, ("DELETE FROM quests WHERE id = '" + root + "'").c_str()));
    // Zero rows left means the cascade ran on this very connection.
    auto count = Statement::prepare(db, "SELECT COUNT(*) FROM quests WHERE id = ?1");
    ASSERT_TRUE(count);
    count->bind(1, child);
    ASSERT_TRUE(count->step().value_or(false));
    EXPECT_EQ(count->integer(0), 0) << "connection " << i;
  }
}

TEST(Pool, ReturnedConnectionsAreReusedAndLeftTransactionsRolledBack) {
  TempDir dir;
  auto pool = migrated_pool(dir);
  ASSERT_TRUE(pool);
  {
    // The scope ends with the transaction still open, so the connection goes back in the middle of
    // it.
    auto connection = pool->acquire();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(exec(*connection, "BEGIN; INSERT INTO quests (id, title) VALUES ('a', 'left open');"));
  }
  // Still one: the connection was kept for reuse, and the next acquire gets the same one.
  EXPECT_EQ(pool->size(), 1u);
  auto again = pool->acquire();
  ASSERT_TRUE(again);
  EXPECT_FALSE(in_transaction(*again));
  auto count = Statement::prepare(*again, "SELECT COUNT(*) FROM quests");
  ASSERT_TRUE(count && count->step().value_or(false));
  EXPECT_EQ(count->integer(0), 0);
}

TEST(Pool, ReapClosesConnectionsPastTheirIdleLimit) {
  TempDir dir;
  auto pool = migrated_pool(dir, PoolOptions{.idle_timeout = 50ms});
  ASSERT_TRUE(pool);
  {
    // Both are held together, which makes the pool open two connections.
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a && b);
  }
  EXPECT_EQ(pool->idle_count(), 2u);
  // Longer than the 50ms idle limit, so both are due when reap() is called by hand; upkeep isn't
  // started here.
  std::this_thread::sleep_for(80ms);
  pool->reap();
  EXPECT_EQ(pool->idle_count(), 0u);
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_TRUE(pool->acquire());  // and opens anew on demand
}

// Tears down in both orders: upkeep must cope with its executor going away first, and must not
// keep a released pool alive.
TEST(Pool, UpkeepReapsInTheBackgroundAndOutlivesNeitherSide) {
  TempDir dir;
  for (const bool runtime_ends_first : {true, false}) {
    SCOPED_TRACE(runtime_ends_first ? "runtime ends first" : "pool ends first");
    auto pool = migrated_pool(dir, PoolOptions{.idle_timeout = 30ms});
    ASSERT_TRUE(pool);
    auto runtime = std::make_unique<asio::thread_pool>(1);
    pool->start_upkeep(runtime->get_executor(), 10ms);
    EXPECT_TRUE(eventually([&] { return pool->idle_count() == 0; }));
    if (runtime_ends_first) {
      // Destroying the thread pool stops and joins it, so no tick runs by the time the connection
      // pool is released.
      runtime.reset();
      pool.reset();
    } else {
      // join() waits for outstanding work without stopping it, so upkeep that went on rescheduling
      // itself would hang the test here.
      pool.reset();
      runtime->join();  // returns once a tick has found the pool gone and not rescheduled
      runtime.reset();
    }
  }
}

TEST(Pool, ConcurrentUseStaysWithinTheLimit) {
  TempDir dir;
  auto pool = migrated_pool(dir);
  ASSERT_TRUE(pool);
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  // Sixteen threads compete for ten connections, 16 * 20 = 320 acquisitions in all, so some have
  // to wait whenever all ten are out.
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto connection = pool->acquire();
        if (!connection || !exec(*connection, "SELECT COUNT(*) FROM quests")) ++failures;
        EXPECT_LE(pool->size(), 10u);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace brimla::db
