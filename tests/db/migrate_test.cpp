/*
 * Runs migrate() against real SQLite files in temporary directories and checks both what it
 * returns and what it leaves in the file. The built-in migration's text and checksum are pinned
 * first, because existing ledgers are compared with them. A table of cases then brings a file into
 * a state, takes a snapshot of schema and rows, migrates again and compares the snapshots. The
 * last tests cover a changed migration text, a quests table that has no ledger, and a ledger row
 * whose timing was not filled in.
 */
#include "db/migrate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/setup_db.h"
#include "db/statement.h"
#include "support/temp_dir.h"

namespace brimla::db {
namespace {

using testing::TempDir;

constexpr std::int64_t kVersion = 20250316134837;

// Lowercase, two digits per byte, high half first: 0xb9 gives 0xb9 >> 4 = 11, "b", then 0xb9 & 15
// = 9, "9".
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned, since a negative char would shift to a negative index into
  // digits.
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Everything the file holds that a start may change: schema and every row.
std::string snapshot(sqlite3* db) {
  std::string out;
  // A query that can't be prepared, such as one on a table that doesn't exist yet, adds no text
  // instead of failing, so a fresh file can be captured too. The ORDER BY clauses keep two
  // snapshots comparable whatever order the rows are stored in.
  auto schema = Statement::prepare(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
  while (schema && schema->step().value_or(false))
    out += schema->text(0) + " " + schema->text(1) + " " + schema->text(2) + "\n";
  // hex() turns the checksum blob into plain text, so that zero bytes take part in the comparison
  // too.
  for (const char* query : {"SELECT * FROM quests ORDER BY id",
                            "SELECT version, description, installed_on, success, hex(checksum), execution_time "
                            "FROM _brimla_migrations ORDER BY version"}) {
    auto rows = Statement::prepare(db, query);
    while (rows && rows->step().value_or(false)) {
      // The separator keeps neighbouring columns apart: "a", "bc" and "ab", "c" would otherwise
      // look the same.
      for (int c = 0; c < rows->column_count(); ++c) out += rows->text(c) + "|";
      out += "\n";
    }
  }
  return out;
}

// A database file with nothing in it, as the bootstrap creates it.
std::shared_ptr<Pool> empty_database(const TempDir& dir) {
  const auto file = (dir / "brimla.sqlite").string();
  // Pool::open refuses a missing file, so a short-lived connection creates it first. WAL mode is
  // recorded in the file itself and holds for the pool's later connections.
  if (auto connection = Connection::open(file, OpenMode::create)) exec(*connection, "PRAGMA journal_mode = WAL;");
  auto pool = Pool::open(file);
  EXPECT_TRUE(pool);
  return pool ? *pool : nullptr;
}

// Changing even one byte of the SQL changes its checksum, and databases that already ran the
// migration would then fail with version_mismatch. Later schema changes therefore belong in a new
// migration.
TEST(Migration, TextAndChecksumAreTheStoredFormat) {
  ASSERT_EQ(migrations().size(), 1u);
  const Migration& m = migrations()[0];
  EXPECT_EQ(m.version, kVersion);
  EXPECT_EQ(m.description, "quests table");
  EXPECT_EQ(m.sql.size(), 342u);
  EXPECT_TRUE(m.sql.starts_with("\nCREATE TABLE quests (\n    id TEXT PRIMARY KEY NOT NULL,\n"));
  EXPECT_TRUE(m.sql.ends_with("ON DELETE CASCADE\n);\n\n\n"));
  const Checksum sum = checksum(m.sql);
  EXPECT_EQ(hex({reinterpret_cast<const char*>(sum.data()), sum.size()}),
            "b9959e1270878e5f9fb4e613df5042a8693451a8e34226d4ae77aefa0badff7890719ffe44ff0924ca3955a70607710f");
}

// One starting state with its expected outcome. With prepare null the file stays unmigrated;
// otherwise the loop migrates once before calling it. An empty fails means success is expected,
// and version is then not looked at.
struct Case {
  const char* name;
  std::function<void(sqlite3*)> prepare;  // brings a fresh file into the state
  bool carry_extra = false;               // the release carries one more, later migration
  std::optional<MigrateErrorKind> fails;
  std::optional<std::int64_t> version;
  bool file_unchanged;  // whether the file after the run equals the file before it
};

// Does nothing on purpose: being non-null is enough to make the loop run the first migration,
// which gives the plain "already migrated" state.
void migrate_once(sqlite3*) {}

TEST(Migration, StatesAndOutcomes) {
  const std::vector<Case> cases = {
      {"new", nullptr, false, std::nullopt, std::nullopt, false},
      {"current", migrate_once, false, std::nullopt, std::nullopt, true},
      {"behind", migrate_once, true, std::nullopt, std::nullopt, false},
      {"ahead",
       [](sqlite3* db) {
         // Records a version later than the one the release carries, as if a newer release had
         // used the file. The error must name this version, not the carried one.
         exec(db, "INSERT INTO _brimla_migrations (version, description, success, checksum, execution_time) "
                  "VALUES (20991231000000, 'later', TRUE, x'00', 1)");
       },
       false, MigrateErrorKind::version_missing, 20991231000000, true},
      {"modified by one byte",
       [](sqlite3* db) {
         // Keeps 47 of the 48 bytes and puts 00 in place of the last. The real sum ends in 0f, so
         // the two differ there alone.
         exec(db, "UPDATE _brimla_migrations SET checksum = "
                  "substr(checksum, 1, 47) || x'00'");
       },
       false, MigrateErrorKind::version_mismatch, kVersion, true},
      {"shorter checksum",
       [](sqlite3* db) { exec(db, "UPDATE _brimla_migrations SET checksum = substr(checksum, 1, 47)"); },
       false, MigrateErrorKind::version_mismatch, kVersion, true},
      {"dirty", [](sqlite3* db) { exec(db, "UPDATE _brimla_migrations SET success = FALSE"); }, false,
       MigrateErrorKind::dirty, kVersion, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto pool = empty_database(dir);
    ASSERT_TRUE(pool);
    // Held for the whole case, as db is borrowed from it; migrate() has to get by with another
    // connection of the pool.
    auto connection = pool->acquire();
    ASSERT_TRUE(connection);
    sqlite3* db = *connection;
    if (c.prepare) {
      ASSERT_TRUE(migrate(*pool));
      c.prepare(db);
    }
    // Taken after prepare, so the comparison below sees only what the run under test changes.
    const std::string before = snapshot(db);

    std::vector<Migration> carried(migrations().begin(), migrations().end());
    // The version is higher than kVersion, so on a migrated file this one alone is still to be
    // applied.
    if (c.carry_extra) carried.push_back({20260101000000, "later", "CREATE TABLE later_things (id TEXT);"});
    auto result = migrate(*pool, carried);

    if (c.fails) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, *c.fails);
      EXPECT_EQ(result.error().version, c.version);
      EXPECT_NE(result.error().describe().find(std::to_string(*c.version)), std::string::npos);
    } else {
      ASSERT_TRUE(result) << result.error().describe();
    }
    // Checks both directions: a new or outdated file has to change, while a current one, and one
    // that is refused, must stay exactly as it was.
    EXPECT_EQ(snapshot(db) == before, c.file_unchanged) << snapshot(db);

    if (!c.fails) {
      auto rows = Statement::prepare(db, "SELECT version, description, success, length(checksum), execution_time "
                                         "FROM _brimla_migrations ORDER BY version");
      ASSERT_TRUE(rows);
      std::size_t count = 0;
      while (rows->step().value_or(false)) {
        EXPECT_EQ(rows->integer(0), carried[count].version);
        EXPECT_EQ(rows->text(1), carried[count].description);
        EXPECT_EQ(rows->integer(2), 1);
        EXPECT_EQ(rows->integer(3), 48);
        // A completed run stores a real duration; -1 is what the interrupted state in the last
        // test holds.
        EXPECT_GE(rows->integer(4), 0);
        ++count;
      }
      EXPECT_EQ(count, carried.size());
    }
  }
}

TEST(Migration, ModifiedTextFailsAgainstAnExistingFile) {
  TempDir dir;
  auto pool = empty_database(dir);
  ASSERT_TRUE(migrate(*pool));
  // One added space makes 343 bytes out of 342. Version and description still match, so only the
  // checksum can reveal the change.
  const std::string changed = std::string(migrations()[0].sql) + " ";  // trailing whitespace only
  const Migration modified[] = {{kVersion, "quests table", changed}};
  auto result = migrate(*pool, modified);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, MigrateErrorKind::version_mismatch);
}

// The migration's CREATE TABLE collides with the quests table already there. The failed step must
// leave no ledger row, or a later start would take it for applied.
TEST(Migration, QuestsTableWithoutLedgerFailsAndKeepsTheData) {
  TempDir dir;
  auto pool = empty_database(dir);
  auto connection = pool->acquire();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(exec(*connection, "CREATE TABLE quests (id TEXT PRIMARY KEY, title TEXT);"
                                "INSERT INTO quests VALUES ('q', 'kept');"));
  // Assigning an empty handle returns the connection to the pool before migrate() runs.
  connection = PooledConnection();

  auto result = migrate(*pool);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, MigrateErrorKind::executing_migration);
  EXPECT_EQ(result.error().version, kVersion);

  auto again = pool->acquire();
  auto ledger = Statement::prepare(*again, "SELECT COUNT(*) FROM _brimla_migrations");
  ASSERT_TRUE(ledger && ledger->step().value_or(false));
  EXPECT_EQ(ledger->integer(0), 0);  // the ledger exists, empty
  auto kept = Statement::prepare(*again, "SELECT title FROM quests");
  ASSERT_TRUE(kept && kept->step().value_or(false));
  EXPECT_EQ(kept->text(0), "kept");
}

// Success is still true while the time is -1, so the migration must neither run again, which would
// collide with its own table, nor have its row rewritten.
TEST(Migration, InterruptedBeforeTimingCountsAsApplied) {
  TempDir dir;
  auto pool = empty_database(dir);
  ASSERT_TRUE(migrate(*pool));
  auto connection = pool->acquire();
  ASSERT_TRUE(exec(*connection, "UPDATE _brimla_migrations SET execution_time = -1"));
  const std::string before = snapshot(*connection);
  connection = PooledConnection();
  ASSERT_TRUE(migrate(*pool));
  auto after = pool->acquire();
  EXPECT_EQ(snapshot(*after), before);
}

}  // namespace
}  // namespace brimla::db
