/*
 * Checks how the database path is put together and what setup_db leaves on disk at a first and at
 * later starts. Each setup_db test uses a fresh temporary directory as the configuration
 * directory, with the database at com.brimla.app/brimla.sqlite below it. The tests prepare that
 * place in some state, run setup_db, then look at tables, journal mode, error texts or file
 * permissions. The permission test also changes the umask and the environment, which belong to the
 * whole process, and ScopedConfigHome puts them back.
 */
#include "db/setup_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "db/connection.h"
#include "db/statement.h"
#include "support/temp_dir.h"

namespace brimla::db {
namespace {

using testing::TempDir;

// Folds success and failure into one string, so a table row can expect either.
std::string mapped(const std::filesystem::path& dir, std::string_view connection) {
  auto result = path_mapper(dir, connection);
  return result ? *result : "error: " + result.error().message;
}

TEST(PathMapper, Cases) {
  struct Case {
    const char* dir;
    std::string connection;
    std::string expected;
  };
  // The part before the first ":" is dropped and the result starts with "sqlite:" even for "x:". A
  // string without ":" can't be split and is an error. Directories must be valid UTF-8: c3 a9 is a
  // proper two-byte character and passes, while ff never occurs in UTF-8 and ed a0 80 would encode
  // a surrogate, which UTF-8 excludes.
  const Case cases[] = {
      {"/home/u/.config/com.brimla.app", "sqlite:brimla.sqlite", "sqlite:/home/u/.config/com.brimla.app/brimla.sqlite"},
      {"/a/b", "sqlite:c:d.sqlite", "sqlite:/a/b/c:d.sqlite"},       // only the first ":" splits
      {"/a/b", "x:/abs/file.db", "sqlite:/abs/file.db"},              // absolute remainder replaces the dir
      {"/a/b", "sqlite:", "sqlite:/a/b/"},                            // empty file part
      {"/a/b", "brimla.sqlite", "error: Couldn't parse the connection string for DB!"},
      {"/a/\xff", "sqlite:brimla.sqlite", "error: Problem creating fully qualified path to Database file!"},
      {"/a/\xc3\xa9t\xc3\xa9", "sqlite:brimla.sqlite", "sqlite:/a/\xc3\xa9t\xc3\xa9/brimla.sqlite"},
      {"/a/\xed\xa0\x80", "sqlite:x", "error: Problem creating fully qualified path to Database file!"},  // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dir, c.connection), c.expected) << c.dir << " " << c.connection;
}

// Sorted by byte value, so "_brimla_migrations" comes before "quests", as "_" is 0x5f and "q" is
// 0x71. Indexes that SQLite adds for primary keys have another type and are left out.
std::vector<std::string> tables(sqlite3* db) {
  std::vector<std::string> names;
  auto rows = Statement::prepare(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  while (rows && rows->step().value_or(false)) names.push_back(rows->text(0));
  return names;
}

TEST(SetupDb, FirstStartCreatesDirectoryFileAndSchemaThenChangesNothing) {
  TempDir base;
  const auto app_dir = base / "com.brimla.app";
  {
    // Pool and connection end with this block, so the second start opens the file afresh.
    auto pool = setup_db(base.path(), "com.brimla.app");
    ASSERT_TRUE(pool) << pool.error().text();
    EXPECT_TRUE(std::filesystem::is_directory(app_dir));
    auto connection = (*pool)->acquire();
    ASSERT_TRUE(connection);
    EXPECT_EQ(tables(*connection), (std::vector<std::string>{"_brimla_migrations", "quests"}));
    auto mode = Statement::prepare(*connection, "PRAGMA journal_mode");
    ASSERT_TRUE(mode && mode->step().value_or(false));
    EXPECT_EQ(mode->text(0), "wal");
    auto ledger = Statement::prepare(*connection, "SELECT version, description, success, length(checksum) FROM _brimla_migrations");
    ASSERT_TRUE(ledger && ledger->step().value_or(false));
    EXPECT_EQ(ledger->integer(0), 20250316134837);
    EXPECT_EQ(ledger->text(1), "quests table");
    EXPECT_EQ(ledger->integer(2), 1);
    EXPECT_EQ(ledger->integer(3), 48);
    // Here a failed step counts as true and fails the check as well; only a proper end after
    // exactly one row passes.
    EXPECT_FALSE(ledger->step().value_or(true));
  }
  // The second start finds the file current.
  auto again = setup_db(base.path(), "com.brimla.app");
  ASSERT_TRUE(again) << again.error().text();
}

std::string journal_mode(sqlite3* db) {
  auto mode = Statement::prepare(db, "PRAGMA journal_mode");
  return mode && mode->step().value_or(false) ? mode->text(0) : "error";
}

// Whatever an earlier start left behind, every start ends with the file in WAL.
TEST(SetupDb, EveryStartLeavesTheFileInWal) {
  struct Case {
    const char* name;
    const char* sql;  // run on the file in rollback mode before the start; null: leave it empty
  } cases[] = {
      {"an empty file, as a start stopped right after creating it leaves", nullptr},
      {"a file switched back to rollback mode", "PRAGMA journal_mode = DELETE; CREATE TABLE t (x);"},
      {"a migrated file in rollback mode", "PRAGMA journal_mode = DELETE;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const auto file = base / "com.brimla.app" / "brimla.sqlite";
    // The case is picked by the start of its name, so renaming it would silently skip the first
    // migration.
    if (std::string_view(c.name).starts_with("a migrated")) {
      // The returned pool is a temporary and is gone after this statement. That matters because
      // SQLite can leave WAL mode only while no other connection has the file open.
      ASSERT_TRUE(setup_db(base.path(), "com.brimla.app"));
    }
    std::filesystem::create_directories(file.parent_path());
    // Append mode creates a missing file but keeps the content of an existing one; the default
    // mode would empty the migrated database.
    std::ofstream(file, std::ios::app).close();
    if (c.sql) {
      auto raw = Connection::open(file, OpenMode::create);
      ASSERT_TRUE(raw) << raw.error();
      EXPECT_TRUE(exec(*raw, c.sql));
      // Makes sure the file really is in rollback mode, or the WAL check below would prove
      // nothing. The raw connection closes at the end of this block, before the start under test.
      EXPECT_EQ(journal_mode(*raw), "delete");
    }
    auto pool = setup_db(base.path(), "com.brimla.app");
    ASSERT_TRUE(pool) << pool.error().text();
    auto connection = (*pool)->acquire();
    ASSERT_TRUE(connection);
    EXPECT_EQ(journal_mode(*connection), "wal");
    const auto names = tables(*connection);
    // Looks for quests alone, since one of the cases adds a table of its own.
    EXPECT_NE(std::ranges::find(names, "quests"), names.end());
  }
}

// Each part blocks a different step of the start and checks that the error belongs to that step.
TEST(SetupDb, FailuresCarryTheirStepMessage) {
  TempDir base;
  // A regular file where the configuration directory should be.
  std::ofstream(base / "not-a-dir") << "x";
  auto blocked = setup_db(base / "not-a-dir", "com.brimla.app");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Couldn't create app config dir");
  EXPECT_FALSE(blocked.error().cause.empty());

  // With no configuration directory given there is no underlying cause, so the whole text is just
  // the message.
  auto nowhere = setup_db(std::nullopt, "com.brimla.app");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text(), "No App config path was found!");

  // A directory at the database path counts as existing and fails to open.
  std::filesystem::create_directories(base / "home" / "com.brimla.app" / "brimla.sqlite");
  auto directory = setup_db(base / "home", "com.brimla.app");
  ASSERT_FALSE(directory);
  EXPECT_NE(directory.error().text().find("unable to open"), std::string::npos) << directory.error().text();

  // A file that is not a database is not overwritten.
  std::filesystem::create_directories(base / "junk" / "com.brimla.app");
  // 8192 bytes of "j" lack the header that SQLite files begin with, so the open or an early
  // statement has to fail.
  std::ofstream(base / "junk" / "com.brimla.app" / "brimla.sqlite") << std::string(8192, 'j');
  auto junk = setup_db(base / "junk", "com.brimla.app");
  ASSERT_FALSE(junk);
  std::ifstream kept(base / "junk" / "com.brimla.app" / "brimla.sqlite");
  // The content must survive byte for byte: a file in the wrong place may be something the user
  // needs.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), std::string(8192, 'j'));
}

// Returns the permission bits with the set-id and sticky bits. If stat fails the result is 07777,
// which equals none of the expected modes, so a missing file fails the check instead of passing
// it.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Sets XDG_CONFIG_HOME and the umask for the scope.
class ScopedConfigHome {
 public:
  // umask() sets the new mask and returns the old one, so this one call both applies and saves.
  // The "::" is needed because the parameter hides the function.
  ScopedConfigHome(const std::filesystem::path& dir, mode_t umask) : umask_(::umask(umask)) {
    // Copied into a string before setenv, which may invalidate the pointer from getenv. An empty
    // optional records that the variable was not set, so the destructor removes it instead of
    // leaving it empty.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ScopedConfigHome() {
    ::umask(umask_);
    if (previous_) setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }

 private:
  mode_t umask_;
  std::optional<std::string> previous_;
};

TEST(SetupDb, OtherUsersCanReadNothingWhateverTheUmask) {
  TempDir base;
  // A umask of 0 takes no bits away, so the tight modes below can only come from setup_db itself.
  // Declared after base, it is undone before the directory goes.
  const ScopedConfigHome home(base.path(), 0);
  const auto app_dir = base / "com.brimla.app";
  const auto file = app_dir / "brimla.sqlite";
  // Gives the parent a known mode, so the last check can tell that setup_db left it alone.
  std::filesystem::permissions(base.path(), static_cast<std::filesystem::perms>(0755));
  auto pool = setup_db(std::optional<std::filesystem::path>(base.path()), "com.brimla.app");
  ASSERT_TRUE(pool) << pool.error().text();
  auto connection = (*pool)->acquire();  // holds the -wal and -shm files open
  ASSERT_TRUE(connection);
  EXPECT_EQ(mode_of(app_dir), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(file.string() + suffix), 0600u) << suffix;

  // Left open by an earlier version: tightened at the next start, owner bits kept.
  std::filesystem::permissions(app_dir, static_cast<std::filesystem::perms>(0755));
  // 0644 has to become 0600 and the directory's 0755 has to become 0700: group and other bits go,
  // the owner's 6 and 7 stay. The first connection is still open, so the side files exist to be
  // changed.
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::permissions(file.string() + suffix, static_cast<std::filesystem::perms>(0644));
  auto again = setup_db(std::optional<std::filesystem::path>(base.path()), "com.brimla.app");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(mode_of(app_dir), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(file.string() + suffix), 0600u) << suffix;
  EXPECT_EQ(mode_of(base.path()), 0755u) << "the parent is the user's own business";
}

}  // namespace
}  // namespace brimla::db
