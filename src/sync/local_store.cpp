/*
 * Reads the quests table into records and writes a set of changes back as one all-or-nothing step.
 * read_quests and apply_local share read_all, so an earlier snapshot and the rows read again under
 * the write lock have the same form and order and compare directly. apply_local then runs the
 * upserts, the removals and the link check before it commits. A return before that leaves the
 * undoing to WriteTransaction's destructor, which also restores the connection's foreign-key
 * setting.
 */
#include "sync/local_store.h"

#include <sqlite3.h>

#include <utility>

#include "db/statement.h"

namespace brimla::sync {

namespace {

// The column order is the index order read_all relies on, and the sort by id makes two reads
// comparable element by element.
constexpr std::string_view kReadAll =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests ORDER BY id";
constexpr std::string_view kUpsert =
    "INSERT INTO quests (id, title, completed, created_at, completed_at, order_index, parent_id) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET title = excluded.title, completed = "
    "excluded.completed, created_at = excluded.created_at, completed_at = excluded.completed_at, order_index = "
    "excluded.order_index, parent_id = excluded.parent_id";
// The one parameter is a JSON array of ids, so a single statement deletes any number of rows.
constexpr std::string_view kRemove = "DELETE FROM quests WHERE id IN (SELECT value FROM json_each(?))";

std::expected<std::vector<QuestRecord>, std::string> read_all(sqlite3* connection) {
  auto statement = db::Statement::prepare(connection, kReadAll);
  if (!statement) return std::unexpected(statement.error());
  std::vector<QuestRecord> quests;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return quests;
    QuestRecord quest;
    quest.id = statement->text(0);
    quest.fields.title = statement->text(1);
    quest.fields.completed = statement->integer(2) != 0;
    quest.fields.created_at = statement->text(3);
    // A completion time stored on an open quest is ignored, so it cannot make two otherwise equal
    // reads differ.
    if (quest.fields.completed && statement->type(4) != db::StorageClass::null)
      quest.fields.completed_at = statement->text(4);
    quest.fields.order_index = statement->integer(5);
    if (statement->type(6) != db::StorageClass::null) quest.fields.parent_id = statement->text(6);
    quests.push_back(std::move(quest));
  }
}

// A write transaction with the foreign-key actions off: a delete by primary key
// then costs no scan of the children (parent_id has no index), and the links
// are checked once before the commit instead. The connection goes back with
// them on, or is closed.
class WriteTransaction {
 public:
  static std::expected<WriteTransaction, std::string> begin(db::PooledConnection& connection) {
    if (auto off = db::exec(connection, "PRAGMA foreign_keys = OFF"); !off) return std::unexpected(off.error());
    // Constructed before BEGIN so that a failed BEGIN still gets the foreign keys turned back on
    // by the destructor.
    WriteTransaction transaction(connection);
    if (auto started = db::exec(connection, "BEGIN IMMEDIATE"); !started) return std::unexpected(started.error());
    return transaction;
  }
  // The source is left with a null pointer and its destructor does nothing; otherwise returning
  // from begin would roll back the transaction just started.
  WriteTransaction(WriteTransaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  ~WriteTransaction() {
    if (!connection_) return;
    // Autocommit is off while a transaction is open: this rolls back after an early return or a
    // failed COMMIT and is skipped after a successful one.
    if (sqlite3_get_autocommit(*connection_) == 0) (void)db::exec(*connection_, "ROLLBACK");
    if (sqlite3_get_autocommit(*connection_) == 0 || !db::exec(*connection_, "PRAGMA foreign_keys = ON"))
      connection_->discard();
  }
  std::expected<void, std::string> commit() { return db::exec(*connection_, "COMMIT"); }

 private:
  explicit WriteTransaction(db::PooledConnection& connection) : connection_(&connection) {}
  db::PooledConnection* connection_;
};

}  // namespace

std::expected<std::vector<QuestRecord>, std::string> read_quests(db::Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return read_all(*connection);
}

std::expected<LocalApply, std::string> apply_local(db::Pool& pool, const std::vector<QuestRecord>& snapshot,
                                                   const LocalWrites& writes) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // Declared after the connection and before the statements, so on every return the statements are
  // destroyed first, then the transaction ends, then the connection is released.
  auto transaction = WriteTransaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());

  auto now = read_all(*connection);
  if (!now) return std::unexpected(now.error());
  // BEGIN IMMEDIATE already holds the write lock, so no other writer can change the rows between
  // this comparison and the commit.
  if (*now != snapshot) return LocalApply::changed_meanwhile;

  auto upsert = db::Statement::prepare(*connection, kUpsert);
  if (!upsert) return std::unexpected(upsert.error());
  for (const QuestRecord& quest : writes.upserts) {
    upsert->reset();
    upsert->bind(1, quest.id)
        .bind(2, quest.fields.title)
        .bind(3, std::int64_t{quest.fields.completed ? 1 : 0})
        .bind(4, quest.fields.created_at)
        .bind(5, quest.fields.completed ? quest.fields.completed_at : std::nullopt)
        .bind(6, quest.fields.order_index)
        .bind(7, quest.fields.parent_id);
    if (auto done = upsert->run(); !done) return std::unexpected(done.error());
  }
  if (!writes.removals.empty()) {
    nlohmann::json ids = writes.removals;
    auto remove = db::Statement::prepare(*connection, kRemove);
    if (!remove) return std::unexpected(remove.error());
    remove->bind(1, ids.dump());
    if (auto done = remove->run(); !done) return std::unexpected(done.error());
  }

  // Yields a row for each broken link in the whole table, not just in the rows written, so one row
  // is enough to refuse the commit.
  auto check = db::Statement::prepare(*connection, "PRAGMA foreign_key_check(quests)");
  if (!check) return std::unexpected(check.error());
  auto broken = check->step();
  if (!broken) return std::unexpected(broken.error());
  if (*broken) return std::unexpected("a quest would be left under a missing parent");
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return LocalApply::applied;
}

}  // namespace brimla::sync
