#pragma once
// Test fixtures for the quest service: a migrated database in a temp dir with
// direct row access, a fixed clock, a scoped time zone, and a way to run a
// command through the real dispatcher and wait for its one reply.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "commands/dispatcher.h"
#include "db/db_connection.h"
#include "db/setup_db.h"
#include "db/statement.h"
#include "host/dispatcher.h"
#include "host/state.h"
#include "models/quest_row.h"
#include "repo/clock.h"
#include "support/temp_dir.h"

namespace brimla::testing {

// Sets TZ for the scope and restores the previous value after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The instant that reads as the given wall time in the current TZ.
inline std::chrono::system_clock::time_point local_instant(int year, int month, int day, int hour, int minute,
                                                           int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

inline Clock fixed_clock(std::chrono::system_clock::time_point at) {
  return [at] { return at; };
}

// A stored row for inserting; defaults as the table has them.
struct StoredQuest {
  std::string id;
  std::string created_at = "2025-03-01 09:00:00";
  std::optional<std::string> completed_at = std::nullopt;
  std::optional<std::string> parent_id = std::nullopt;
  std::int64_t order_index = 0;
  std::optional<std::int64_t> completed = std::nullopt;  // default: 1 when completed_at is set
  std::string title = {};                                // default: the id
};

class QuestDb {
 public:
  explicit QuestDb(db::PoolOptions options = {}) {
    auto pool = db::setup_db(dir_.path(), "com.brimla.app", options);
    if (!pool) ADD_FAILURE() << pool.error().text();
    else pool_ = *pool;
  }

  db::Pool& pool() { return *pool_; }
  const std::shared_ptr<db::Pool>& shared_pool() const { return pool_; }

  void exec(const char* sql) {
    auto connection = pool_->acquire();
    ASSERT_TRUE(connection) << connection.error();
    auto done = db::exec(*connection, sql);
    ASSERT_TRUE(done) << sql << ": " << done.error();
  }

  void insert(const StoredQuest& quest) {
    auto connection = pool_->acquire();
    ASSERT_TRUE(connection) << connection.error();
    auto statement = db::Statement::prepare(
        *connection,
        "INSERT INTO quests (id, title, completed, created_at, completed_at, order_index, parent_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(statement) << statement.error();
    statement->bind(1, quest.id)
        .bind(2, quest.title.empty() ? quest.id : quest.title)
        .bind(3, quest.completed.value_or(quest.completed_at ? 1 : 0))
        .bind(4, quest.created_at)
        .bind(5, quest.completed_at)
        .bind(6, quest.order_index)
        .bind(7, quest.parent_id);
    auto done = statement->run();
    ASSERT_TRUE(done) << quest.id << ": " << done.error();
  }

  void insert_all(const std::vector<StoredQuest>& quests) {
    for (const auto& quest : quests) insert(quest);
  }

  // The stored row of `id`, or nullopt.
  std::optional<QuestRow> row(const std::string& id) {
    auto connection = pool_->acquire();
    if (!connection) return std::nullopt;
    auto statement = db::Statement::prepare(*connection, "SELECT * FROM quests WHERE id = ?");
    if (!statement) return std::nullopt;
    statement->bind(1, id);
    auto rows = read_quest_rows(*statement);
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
  }

  // Every stored row, ordered by id.
  std::vector<QuestRow> rows() {
    auto connection = pool_->acquire();
    if (!connection) return {};
    auto statement = db::Statement::prepare(*connection, "SELECT * FROM quests ORDER BY id");
    if (!statement) return {};
    auto rows = read_quest_rows(*statement);
    return rows ? *rows : std::vector<QuestRow>{};
  }

 private:
  TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// The real dispatcher on a two-thread task pool, over a QuestDb.
class Commands {
 public:
  explicit Commands(QuestDb& db, Clock clock = system_clock()) : state_(std::make_shared<host::ManagedState>()) {
    state_->manage(DbConnection{db.shared_pool()});
    dispatch_ = commands::make_dispatcher(tasks_.get_executor(), state_, std::move(clock));
  }
  ~Commands() { tasks_.join(); }

  // Sends one call and waits for its reply; nullopt when the dispatcher did not take it.
  std::optional<host::Outcome> call(const std::string& command, host::Json args) {
    auto promise = std::make_shared<std::promise<host::Outcome>>();
    auto reply = promise->get_future();
    if (!dispatch_(command, std::move(args), [promise](host::Outcome outcome) { promise->set_value(std::move(outcome)); }))
      return std::nullopt;
    return reply.get();
  }

  const host::Dispatcher& dispatcher() const { return dispatch_; }

 private:
  asio::thread_pool tasks_{2};
  std::shared_ptr<host::ManagedState> state_;
  host::Dispatcher dispatch_;
};

}  // namespace brimla::testing
