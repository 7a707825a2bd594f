/*
 * Sets up one complete client for a test and gives the test blocking calls to drive it. A quest
 * command goes through the dispatcher to the database, and the write hook passes the written ids
 * to the change log that the engine was opened with. A test normally adds quests, calls connect
 * once and then alternates edits with sync. Device::tree and tree_of reduce the local database and
 * the phone's view to the same map type, so one equality check compares both sides.
 */
#pragma once
// One Brimla instance for the sync tests: its own config folder with
// brimla.sqlite and sync.sqlite, the real quest commands (with the sync's write
// hook in front of them) and a sync engine.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "db/db_connection.h"
#include "commands/dispatcher.h"
#include "db/setup_db.h"
#include "db/statement.h"
#include "host/state.h"
#include "support/temp_dir.h"
#include "sync/engine.h"
#include "sync/local_store.h"
#include "sync/quest_hook.h"
#include "sync/radicale.h"

namespace brimla::sync::testing_support {

// What every side must agree on after a sync: title, completion, parent, order.
struct Shape {
  std::string title;
  bool completed = false;
  std::optional<std::string> parent;
  std::int64_t order = 0;
  // Compares all four fields, so a field added here tightens each tree comparison in the tests.
  bool operator==(const Shape&) const = default;
};
using Tree = std::map<std::string, Shape>;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Shape's namespace. A
// top-level item prints its parent as "-".
inline void PrintTo(const Shape& shape, std::ostream* out) {
  *out << "{" << shape.title << (shape.completed ? ", done" : "") << ", parent " << shape.parent.value_or("-")
       << ", order " << shape.order << "}";
}

class Device {
 public:
  explicit Device(EngineOptions options = {}, db::PoolOptions pool_options = {})
      : state_(std::make_shared<host::ManagedState>()) {
    auto pool = db::setup_db(dir_.path(), "com.brimla.app", pool_options);
    if (!pool) {
      // ADD_FAILURE records the failure without leaving the test, so the constructor returns with
      // no engine set.
      ADD_FAILURE() << pool.error().text();
      return;
    }
    pool_ = *pool;
    state_->manage(DbConnection{pool_});
    // The ids go to exactly one receiver: on_written_ once it is set, otherwise the change log
    // with the current time. The lock is held during the call, so a `written` callback must not
    // call take_engine, which locks the same non-recursive mutex.
    dispatch_ = with_write_hook(commands::make_dispatcher(tasks_.get_executor(), state_), [this](std::vector<std::string> ids) {
      std::lock_guard lock(hook_mutex_);
      if (on_written_) on_written_(ids);
      else changes_->note(ids, std::chrono::system_clock::now());
    });
    // The engine gets the same changes_ object that the hook writes to. That shared log is how
    // local edits and their times reach it.
    auto engine = Engine::open(pool_, dir_ / "com.brimla.app" / "sync.sqlite", secrets_, changes_, std::move(options));
    if (!engine) ADD_FAILURE() << engine.error();
    else engine_ = std::move(*engine);
  }
  // Joins before any member is destroyed, because commands still running use the hook, which
  // reaches hook_mutex_, on_written_ and changes_ through `this`.
  ~Device() { tasks_.join(); }

  Engine& engine() { return *engine_; }
  // Hands the engine to a SyncService; the writes' hook then calls `written`.
  std::unique_ptr<Engine> take_engine(std::function<void(std::vector<std::string>)> written) {
    // Swapping the callback and giving up the engine under one lock means a concurrent write sees
    // either the old receiver or the new one. Afterwards engine_ is empty, so engine(), connect()
    // and sync() must not be used.
    std::lock_guard lock(hook_mutex_);
    on_written_ = std::move(written);
    return std::move(engine_);
  }
  const std::shared_ptr<ChangeLog>& changes() const { return changes_; }
  db::Pool& pool() { return *pool_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Connects and chooses `collection` (through `via` instead of the server's own address).
  void connect(const Radicale& server, const std::string& collection, const std::string& via = {}) {
    const std::string base = via.empty() ? server.url() : via;
    auto found = engine_->connect(base, server.user(), server.password());
    // ASSERT_TRUE only returns from connect; the calling test runs on with the failure recorded.
    ASSERT_TRUE(found) << found.error().text;
    auto used = engine_->use(via.empty() ? collection : base + collection.substr(server.url().size()));
    ASSERT_TRUE(used) << used.error();
  }

  // One sync that must succeed.
  SyncOutcome sync() {
    const SyncOutcome outcome = engine_->sync();
    EXPECT_TRUE(outcome.ok) << engine_->status().last_error.value_or("(no error text)");
    return outcome;
  }

  // A quest command through the hook; its answer.
  host::Json call(const std::string& command, host::Json args) {
    // Makes the asynchronous dispatcher blocking: the callback fulfils the promise and get() waits
    // for it.
    std::promise<host::Outcome> promise;
    auto answer = promise.get_future();
    EXPECT_TRUE(dispatch_(command, std::move(args), [&](host::Outcome outcome) { promise.set_value(std::move(outcome)); }));
    auto outcome = answer.get();
    EXPECT_TRUE(outcome) << command << ": " << (outcome ? "" : outcome.error());
    return outcome ? *outcome : host::Json();
  }
  std::string add(const std::string& title, const std::optional<std::string>& parent = std::nullopt) {
    host::Json props = {{"title", title}};
    if (parent) props["parent_id"] = *parent;
    return call("add_quest", {{"props", props}})["id"].get<std::string>();
  }
  void rename(const std::string& id, const std::string& title) {
    call("update_quest", {{"props", {{"id", id}, {"data", {{"title", title}}}}}});
  }
  void complete(const std::string& id, bool done) {
    call("update_quest", {{"props", {{"id", id}, {"data", {{"completed", done}}}}}});
  }
  void remove(const std::string& id) { call("delete_quest", {{"props", {{"id", id}}}}); }
  void reorder(const std::vector<std::string>& ids) { call("update_quests_order", {{"props", {{"ids", ids}}}}); }

  std::map<std::string, QuestFields> quests() {
    std::map<std::string, QuestFields> out;
    auto read = read_quests(*pool_);
    EXPECT_TRUE(read) << read.error();
    if (read)
      for (auto& quest : *read) out[quest.id] = quest.fields;
    return out;
  }
  Tree tree() {
    Tree out;
    // The values are matched to Shape by position, so their order must follow the field order
    // there.
    for (auto& [id, fields] : quests()) out[id] = {fields.title, fields.completed, fields.parent_id, fields.order_index};
    return out;
  }

 private:
  brimla::testing::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  std::shared_ptr<host::ManagedState> state_;
  asio::thread_pool tasks_{2};
  host::Dispatcher dispatch_;
  std::shared_ptr<ChangeLog> changes_ = std::make_shared<ChangeLog>();
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::unique_ptr<Engine> engine_;
  std::mutex hook_mutex_;
  std::function<void(std::vector<std::string>)> on_written_;
};

// Keys the phone's tasks by uid, which compares equal to Device::tree only because a quest's id is
// also its uid on the server. A null parent becomes nullopt, as for a top-level quest.
inline Tree tree_of(Phone& phone) {
  Tree out;
  for (auto& [uid, task] : phone.tasks())
    out[uid] = {task["summary"].get<std::string>(), task["completed"].get<bool>(),
                task["parent"].is_null() ? std::nullopt : std::optional<std::string>(task["parent"].get<std::string>()),
                task["order"].get<std::int64_t>()};
  return out;
}

}  // namespace brimla::sync::testing_support
