/*
 * Brings the schema up to date and records each step in the ledger table. On one pooled
 * connection, migrate creates the ledger, stops at an unsuccessful row, loads the recorded
 * versions, refuses those it does not carry, and only then applies or verifies each carried
 * migration. apply puts a migration's SQL and its ledger row in one transaction, and checksum ties
 * that row to the exact text.
 */
#include "db/migrate.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "db/statement.h"
#include "errors/with_cause.h"

namespace brimla::db {

namespace {

// A stored format: not one byte of this text may change, existing files carry
// its checksum.
constexpr std::string_view kQuestsTable =
    "\n"
    "CREATE TABLE quests (\n"
    "    id TEXT PRIMARY KEY NOT NULL,\n"
    "    title TEXT NOT NULL,\n"
    "    completed INTEGER NOT NULL DEFAULT 0,\n"
    "\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    completed_at TEXT,\n"
    "    order_index INTEGER NOT NULL DEFAULT 0,\n"
    "\n"
    "    parent_id TEXT,\n"
    "    FOREIGN KEY (parent_id) REFERENCES quests(id) ON DELETE CASCADE\n"
    ");\n"
    "\n"
    "\n";

// migrate walks this list as it stands and does not sort it, so a new entry goes last with a
// higher version. Removing an entry that a ledger already records makes migrate fail with
// version_missing.
constexpr Migration kMigrations[] = {
    {20250316134837, "quests table", kQuestsTable},
};

const std::string kCreateLedger = std::string("CREATE TABLE IF NOT EXISTS ") + kLedgerTable + R"( (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);)";

std::unexpected<MigrateError> fail(MigrateErrorKind kind, std::optional<std::int64_t> version, std::string cause = {}) {
  return std::unexpected(MigrateError{kind, version, std::move(cause)});
}

// For failures outside a migration's own SQL; no version is named, even when apply was working on
// one.
std::unexpected<MigrateError> executing(std::string cause) {
  return fail(MigrateErrorKind::executing, std::nullopt, std::move(cause));
}

// SQLite's schema changes are transactional, so a failure before the commit keeps neither the
// table nor the ledger row; the pool rolls back a transaction still open when the connection
// returns.
std::expected<void, MigrateError> apply(sqlite3* db, const Migration& migration) {
  auto transaction = Transaction::begin(db);
  if (!transaction) return executing(transaction.error());
  const auto started = std::chrono::steady_clock::now();

  // exec needs a terminated C string, which a string_view does not promise.
  const std::string sql(migration.sql);
  if (auto done = exec(db, sql.c_str()); !done)
    return fail(MigrateErrorKind::executing_migration, migration.version, done.error());

  const Checksum sum = checksum(migration.sql);
  // The row can say TRUE at once because it becomes permanent only together with the migration.
  // The -1 holds the place of the run time, which is not known until after the commit.
  auto insert = Statement::prepare(db, std::string("INSERT INTO ") + kLedgerTable +
                                           " (version, description, success, checksum, execution_time)"
                                           " VALUES (?1, ?2, TRUE, ?3, -1)");
  if (!insert) return executing(insert.error());
  insert->bind(1, migration.version).bind(2, migration.description).bind_blob(3, sum.data(), sum.size());
  if (auto done = insert->run(); !done) return executing(done.error());
  if (auto done = transaction->commit(); !done) return executing(done.error());

  // Taken after the commit so that its cost is included, in nanoseconds. The update therefore runs
  // outside the transaction: if it fails, migrate reports an error, but the migration stays
  // applied with -1 and the next run finds it recorded.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  auto update = Statement::prepare(db, std::string("UPDATE ") + kLedgerTable +
                                           " SET execution_time = ?1 WHERE version = ?2");
  if (!update) return executing(update.error());
  update->bind(1, static_cast<std::int64_t>(elapsed.count())).bind(2, migration.version);
  if (auto done = update->run(); !done) return executing(done.error());
  return {};
}

const char* kind_name(MigrateErrorKind kind) {
  switch (kind) {
    case MigrateErrorKind::executing: return "error while executing migrations";
    case MigrateErrorKind::dirty: return "migration is partially applied (dirty)";
    case MigrateErrorKind::version_missing: return "migration was previously applied but is missing in the resolved migrations";
    case MigrateErrorKind::version_mismatch: return "migration was previously applied but has been modified (version mismatch)";
    case MigrateErrorKind::executing_migration: return "error while executing migration";
  }
  return "migration error";
}

}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

Checksum checksum(std::string_view sql) {
  // 48 bytes are the 384 bits of SHA-384, so the digest fills the array exactly.
  Checksum sum{};
  unsigned int size = 0;
  EVP_Digest(sql.data(), sql.size(), sum.data(), &size, EVP_sha384(), nullptr);
  return sum;
}

std::string MigrateError::describe() const {
  std::string text = kind_name(kind);
  // For a dirty ledger at version 20250316134837 the text before any cause is "migration is
  // partially applied (dirty) 20250316134837".
  if (version) text += " " + std::to_string(*version);
  return with_cause(text, cause);
}

std::expected<void, MigrateError> migrate(Pool& pool, std::span<const Migration> carried) {
  auto connection = pool.acquire();
  if (!connection) return executing(connection.error());
  sqlite3* db = *connection;

  if (auto created = exec(db, kCreateLedger.c_str()); !created) return executing(created.error());

  // Comes before all other checks, so an unsuccessful row stops the run whatever else the ledger
  // holds; the lowest such version is the one reported.
  auto dirty = Statement::prepare(db, std::string("SELECT version FROM ") + kLedgerTable +
                                          " WHERE success = FALSE ORDER BY version LIMIT 1");
  if (!dirty) return executing(dirty.error());
  auto found = dirty->step();
  if (!found) return executing(found.error());
  if (*found) return fail(MigrateErrorKind::dirty, dirty->integer(0));

  struct Applied {
    std::int64_t version;
    std::string checksum;
  };
  std::vector<Applied> applied;
  auto rows = Statement::prepare(db, std::string("SELECT version, checksum FROM ") + kLedgerTable + " ORDER BY version");
  if (!rows) return executing(rows.error());
  for (;;) {
    // A step has three outcomes: an error, false at the end of the rows, or true with a row to
    // read.
    auto row = rows->step();
    if (!row) return executing(row.error());
    if (!*row) break;
    applied.push_back({rows->integer(0), rows->blob(1)});
  }

  // Runs over the whole ledger before anything is applied, so a database with a version unknown
  // here is refused with its schema untouched.
  for (const Applied& row : applied) {
    const bool carried_version =
        std::ranges::any_of(carried, [&](const Migration& m) { return m.version == row.version; });
    if (!carried_version) return fail(MigrateErrorKind::version_missing, row.version);
  }

  for (const Migration& migration : carried) {
    // Not recorded means apply it now; recorded means only compare checksums. A second run over an
    // up-to-date file thus changes nothing.
    auto recorded = std::ranges::find(applied, migration.version, &Applied::version);
    if (recorded == applied.end()) {
      if (auto done = apply(db, migration); !done) return done;
      continue;
    }
    const Checksum sum = checksum(migration.sql);
    // The length is tested first, because memcmp on a shorter stored blob would read past its end.
    // Migrations applied earlier in this loop stay committed when a later one mismatches.
    if (recorded->checksum.size() != sum.size() ||
        std::memcmp(recorded->checksum.data(), sum.data(), sum.size()) != 0)
      return fail(MigrateErrorKind::version_mismatch, migration.version);
  }
  return {};
}

}  // namespace brimla::db
