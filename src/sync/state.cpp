/*
 * Stores the sync's records in an SQLite database: one account row, items by uid, pairs of href
 * and etag, and the time of the last local change per uid. open() sets up the file, the connection
 * and the tables before it hands out a SyncState, so the other methods can rely on the schema.
 * Single writes go through run(), and writes that must succeed or fail together through
 * in_transaction(). Reads step through the rows and build maps that no longer depend on the
 * statement. Errors from the database and unreadable stored fields come back as the error string
 * of the result.
 */
#include "sync/state.h"

#include <sqlite3.h>

#include <array>
#include <functional>
#include <string_view>

#include "db/private_files.h"
#include "db/statement.h"

namespace brimla::sync {

namespace {

using Result = std::expected<void, std::string>;

// Migrations in order; user_version counts those applied.
constexpr std::array<std::string_view, 1> kMigrations = {
    R"sql(
CREATE TABLE account (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  server_url TEXT NOT NULL,
  username TEXT NOT NULL,
  collection_url TEXT,
  collection_name TEXT,
  sync_token TEXT,
  supports_sync_collection INTEGER NOT NULL DEFAULT 1,
  last_synced_at TEXT,
  last_error TEXT
);
CREATE TABLE item (
  uid TEXT PRIMARY KEY NOT NULL,
  href TEXT NOT NULL,
  etag TEXT,
  server_text TEXT NOT NULL,
  server_fields TEXT NOT NULL,
  server_modified INTEGER,
  base_fields TEXT NOT NULL,
  detached INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE foreign_item (
  href TEXT PRIMARY KEY NOT NULL,
  etag TEXT NOT NULL
);
CREATE TABLE local_change (
  uid TEXT PRIMARY KEY NOT NULL,
  changed_at INTEGER NOT NULL
);
)sql",
};

// Times are stored as whole milliseconds since the clock's epoch; anything finer is cut off, so a
// time read back can differ slightly from the one saved.
std::int64_t to_millis(TimePoint when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}
TimePoint from_millis(std::int64_t millis) { return TimePoint(std::chrono::milliseconds(millis)); }

// Keeps NULL apart from an empty string: the first becomes nullopt, the second an optional holding
// "".
std::optional<std::string> optional_text(const db::Statement& statement, int column) {
  if (statement.type(column) == db::StorageClass::null) return std::nullopt;
  return statement.text(column);
}

// For statements whose rows nobody needs. `bind` is called once, between preparing and running,
// and may be left out when the SQL has no parameters.
Result run(sqlite3* db, std::string_view sql, const std::function<void(db::Statement&)>& bind = {}) {
  auto statement = db::Statement::prepare(db, sql);
  if (!statement) return std::unexpected(statement.error());
  if (bind) bind(*statement);
  return statement->run();
}

std::expected<QuestFields, std::string> fields_of(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw, and it
  // is left to fields_from_json to turn that down.
  auto value = nlohmann::json::parse(text, nullptr, false);
  auto fields = fields_from_json(value);
  if (!fields) return std::unexpected("damaged fields in sync state");
  return *fields;
}

}  // namespace

std::expected<std::unique_ptr<SyncState>, std::string> SyncState::open(const std::filesystem::path& file) {
  // Private like brimla.sqlite: 0600 (SQLite gives its side files the same mode).
  std::error_code missing;
  // The file is made before SQLite opens it, because SQLite would otherwise create it with its own
  // default mode. If the existence check itself fails it counts as absent, and creating the file
  // then decides.
  if (!std::filesystem::exists(file, missing)) {
    if (auto made = db::create_private_file(file)) return std::unexpected(made.message());
  } else {
    db::tighten_private_file(file);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite usually provides a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close; closing a null handle does nothing.
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected(message);
  }
  // From here the object owns the connection, so the early returns below close it through the
  // destructor.
  std::unique_ptr<SyncState> state(new SyncState(db));
  // Set before the statements below, so that a lock held by another connection can be waited out
  // for up to 5 seconds.
  sqlite3_busy_timeout(db, 5000);
  if (auto setup = db::exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"); !setup)
    return std::unexpected(setup.error());

  auto version = db::Statement::prepare(db, "PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  auto row = version->step();
  if (!row) return std::unexpected(row.error());
  const std::int64_t applied = *row ? version->integer(0) : 0;
  // A higher number means tables this build doesn't know, so the file is refused before anything
  // in its schema is changed.
  if (applied > static_cast<std::int64_t>(kMigrations.size()))
    return std::unexpected("sync.sqlite was written by a newer Brimla");
  // A new file has version 0, so it runs entry 0 and is then set to 1. At the next open the loop
  // starts at 1, which is the array's size, and does nothing.
  for (std::size_t i = static_cast<std::size_t>(applied); i < kMigrations.size(); ++i) {
    // The tables and the version number commit together. Otherwise a stop between the two would
    // leave tables behind an old number, and the next open would fail on CREATE TABLE.
    auto done = state->in_transaction([&]() -> Result {
      if (auto ran = db::exec(db, std::string(kMigrations[i]).c_str()); !ran) return ran;
      return db::exec(db, ("PRAGMA user_version = " + std::to_string(i + 1)).c_str());
    });
    if (!done) return std::unexpected(done.error());
  }
  return state;
}

SyncState::~SyncState() { sqlite3_close(db_); }

Result SyncState::in_transaction(const std::function<Result()>& body) {
  auto transaction = db::Transaction::begin(db_);
  if (!transaction) return std::unexpected(transaction.error());
  // A failed body returns before commit(), so the transaction object goes out of scope uncommitted
  // and the caller gets the body's own error.
  if (auto done = body(); !done) return done;
  return transaction->commit();
}

// Has three results: an error when the database fails, an empty optional when no account is saved,
// and otherwise the account.
std::expected<std::optional<Account>, std::string> SyncState::account() {
  auto statement = db::Statement::prepare(
      db_,
      "SELECT server_url, username, collection_url, collection_name, sync_token, supports_sync_collection, "
      "last_synced_at, last_error FROM account WHERE id = 1");
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<Account>();
  Account account;
  account.server_url = statement->text(0);
  account.username = statement->text(1);
  account.collection_url = optional_text(*statement, 2);
  account.collection_name = optional_text(*statement, 3);
  account.sync_token = optional_text(*statement, 4);
  account.supports_sync_collection = statement->integer(5) != 0;
  account.last_synced_at = optional_text(*statement, 6);
  account.last_error = optional_text(*statement, 7);
  return account;
}

// Replaces the whole row, so the caller must pass a complete Account, usually one read through
// account() and then changed. The fixed id 1, which the table also checks, keeps it to one row.
Result SyncState::save_account(const Account& account) {
  return run(db_,
             "INSERT OR REPLACE INTO account (id, server_url, username, collection_url, collection_name, sync_token, "
             "supports_sync_collection, last_synced_at, last_error) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)",
             [&](db::Statement& s) {
               // Parameters count from 1 but result columns from 0: supports_sync_collection is
               // parameter 6 here and column 5 in account().
               s.bind(1, account.server_url)
                   .bind(2, account.username)
                   .bind(3, account.collection_url)
                   .bind(4, account.collection_name)
                   .bind(5, account.sync_token)
                   .bind(6, std::int64_t{account.supports_sync_collection ? 1 : 0})
                   .bind(7, account.last_synced_at)
                   .bind(8, account.last_error);
             });
}

Result SyncState::forget() {
  // One transaction for the four tables, so that items or changes of a forgotten account can't
  // remain beside a later one.
  return in_transaction([&] {
    return db::exec(db_, "DELETE FROM account; DELETE FROM item; DELETE FROM foreign_item; DELETE FROM local_change;");
  });
}

std::expected<std::map<std::string, StoredItem>, std::string> SyncState::items() {
  auto statement = db::Statement::prepare(
      db_,
      "SELECT uid, href, etag, server_text, server_fields, server_modified, base_fields, detached FROM item");
  if (!statement) return std::unexpected(statement.error());
  std::map<std::string, StoredItem> items;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    StoredItem item;
    item.uid = statement->text(0);
    item.href = statement->text(1);
    item.etag = optional_text(*statement, 2);
    item.server_text = statement->text(3);
    auto server = fields_of(statement->text(4));
    auto base = fields_of(statement->text(6));
    // One damaged row fails the whole load. Skipping it would make the item look as if it had
    // never been stored.
    if (!server || !base) return std::unexpected(server ? base.error() : server.error());
    item.server_fields = std::move(*server);
    if (statement->type(5) != db::StorageClass::null) item.server_modified = from_millis(statement->integer(5));
    item.base = std::move(*base);
    item.detached = statement->integer(7) != 0;
    // The map's pair builds its key first, so the uid is copied before the item is moved from.
    items.emplace(item.uid, std::move(item));
  }
  return items;
}

// Replaces any row with the same uid as a whole; columns are not merged with the old values.
Result SyncState::put_item(const StoredItem& item) {
  return run(db_,
             "INSERT OR REPLACE INTO item (uid, href, etag, server_text, server_fields, server_modified, base_fields, "
             "detached) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             [&](db::Statement& s) {
               // Parameter 6 is left out of the chain because a missing server_modified needs
               // bind_null; the order of binding doesn't matter, only the numbers.
               s.bind(1, item.uid)
                   .bind(2, item.href)
                   .bind(3, item.etag)
                   .bind(4, item.server_text)
                   .bind(5, fields_to_json(item.server_fields).dump())
                   .bind(7, fields_to_json(item.base).dump())
                   .bind(8, std::int64_t{item.detached ? 1 : 0});
               if (item.server_modified) s.bind(6, to_millis(*item.server_modified));
               else s.bind_null(6);
             });
}

// An unknown uid is no error: the DELETE then matches no row and still succeeds.
Result SyncState::remove_item(const std::string& uid) {
  return run(db_, "DELETE FROM item WHERE uid = ?", [&](db::Statement& s) { s.bind(1, uid); });
}

std::expected<std::map<std::string, std::string>, std::string> SyncState::foreign_items() {
  auto statement = db::Statement::prepare(db_, "SELECT href, etag FROM foreign_item");
  if (!statement) return std::unexpected(statement.error());
  std::map<std::string, std::string> items;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return items;
    items.emplace(statement->text(0), statement->text(1));
  }
}

Result SyncState::put_foreign_item(const std::string& href, const std::string& etag) {
  return run(db_, "INSERT OR REPLACE INTO foreign_item (href, etag) VALUES (?, ?)",
             [&](db::Statement& s) { s.bind(1, href).bind(2, etag); });
}

Result SyncState::remove_foreign_item(const std::string& href) {
  return run(db_, "DELETE FROM foreign_item WHERE href = ?", [&](db::Statement& s) { s.bind(1, href); });
}

// Saves the batch as a whole or not at all; a failure on one entry also drops those before it.
Result SyncState::record_changes(std::span<const std::pair<std::string, TimePoint>> changes) {
  return in_transaction([&]() -> Result {
    // The later time wins whatever the order of arrival. With 5000 stored, 3000 leaves 5000 and
    // 7000 replaces it, which also settles a uid that occurs twice in one batch.
    auto statement = db::Statement::prepare(
        db_,
        "INSERT INTO local_change (uid, changed_at) VALUES (?, ?) "
        "ON CONFLICT (uid) DO UPDATE SET changed_at = max(changed_at, excluded.changed_at)");
    if (!statement) return std::unexpected(statement.error());
    for (const auto& [uid, when] : changes) {
      // SQLite refuses new bindings on a statement that has run and not been reset, so this comes
      // before bind() on each pass.
      statement->reset();
      statement->bind(1, uid).bind(2, to_millis(when));
      if (auto done = statement->run(); !done) return done;
    }
    return {};
  });
}

// The uid is the table's primary key, so each one appears once, with its latest recorded time.
std::expected<std::map<std::string, TimePoint>, std::string> SyncState::change_times() {
  auto statement = db::Statement::prepare(db_, "SELECT uid, changed_at FROM local_change");
  if (!statement) return std::unexpected(statement.error());
  std::map<std::string, TimePoint> times;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return times;
    times.emplace(statement->text(0), from_millis(statement->integer(1)));
  }
}

// The limit is inclusive. A uid changed again at a later millisecond had its time raised by
// record_changes(), so its row stays for the next sync.
Result SyncState::forget_changes_through(TimePoint when) {
  return run(db_, "DELETE FROM local_change WHERE changed_at <= ?", [&](db::Statement& s) { s.bind(1, to_millis(when)); });
}

}  // namespace brimla::sync
