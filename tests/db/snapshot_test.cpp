/*
 * Takes daily snapshots of a quest database under made-up dates and checks the folder for its
 * files, their rows and their permissions. Because the date is an argument, one test can play
 * through several days. The result has three shapes: an error, a path when a copy was written, and
 * an empty optional when that day already had one.
 */
#include "db/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "db/connection.h"
#include "db/statement.h"
#include "support/quest_db.h"

namespace brimla::db {
namespace {

namespace fs = std::filesystem;
using testing::QuestDb;

// The ids and titles of a snapshot file, read as a database of its own.
std::set<std::string> rows_of(const fs::path& file) {
  // A file that cannot be opened or queried yields an empty set, so a broken copy shows up as a
  // mismatch with the expected rows and not as a crash.
  std::set<std::string> rows;
  if (auto connection = Connection::open(file, OpenMode::read_only)) {
    auto statement = Statement::prepare(*connection, "SELECT id || ' ' || title FROM quests");
    while (statement && statement->step().value_or(false)) rows.insert(statement->text(0));
  }
  return rows;
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(Snapshot, OncePerDayAValidCopyWithTheSameRows) {
  QuestDb db;
  // Quest b is given no title; the row `b b` expected below shows that it is stored with its id as
  // title.
  db.insert_all({{.id = "a", .title = "Water the plants"}, {.id = "b", .parent_id = "a"}});
  const fs::path dir = snapshot_dir(db.pool().path());

  auto first = take_daily_snapshot(db.pool(), "2026-12-16");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(*first, dir / "brimla-2026-12-16.sqlite");
  EXPECT_EQ(rows_of(**first), (std::set<std::string>{"a Water the plants", "b b"}));

  // A later start the same day leaves the morning's copy as it was.
  db.insert({.id = "c"});
  auto again = take_daily_snapshot(db.pool(), "2026-12-16");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, std::nullopt);
  EXPECT_EQ(rows_of(**first).size(), 2u);

  // The next day gets its own, with the new row; nothing else is left behind.
  auto next = take_daily_snapshot(db.pool(), "2026-12-17");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(rows_of(dir / "brimla-2026-12-17.sqlite").size(), 3u);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"brimla-2026-12-16.sqlite", "brimla-2026-12-17.sqlite"}));
}

TEST(Snapshot, KeepsTheNewestSevenAndOnlyTouchesItsOwnFiles) {
  QuestDb db;
  const fs::path dir = snapshot_dir(db.pool().path());
  for (int day = 1; day <= 9; ++day) {
    // The fixed zero works for one-digit days only, hence the tenth is written out further down.
    const std::string date = "2026-11-0" + std::to_string(day);
    ASSERT_TRUE(take_daily_snapshot(db.pool(), date));
  }
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "mine";
  // This name shares the prefix and suffix of a snapshot but holds no date, so pruning has to
  // leave it alone.
  std::ofstream(dir / "brimla-old.sqlite") << "mine";
  ASSERT_TRUE(take_daily_snapshot(db.pool(), "2026-11-10"));

  std::set<std::string> expected{"notes.txt", "brimla-old.sqlite", "brimla-2026-11-10.sqlite"};
  // With ten days taken, 4 to 10 are the newest seven and 1 to 3 are gone.
  for (int day = 4; day <= 9; ++day) expected.insert("brimla-2026-11-0" + std::to_string(day) + ".sqlite");
  EXPECT_EQ(files_in(dir), expected);
}

TEST(Snapshot, OtherUsersCanReadNoSnapshot) {
  QuestDb db;
  const fs::path dir = snapshot_dir(db.pool().path());
  // With no umask, the modes checked below come from the snapshot code and not from the test's
  // environment. The mask belongs to the whole process, so it is put back before an assertion can
  // leave the test.
  const mode_t umask_before = ::umask(0);
  auto taken = take_daily_snapshot(db.pool(), "2026-11-01");
  ::umask(umask_before);
  ASSERT_TRUE(taken && *taken) << (taken ? "" : taken.error());
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(**taken).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Left open by an earlier version: tightened by the next snapshot.
  fs::permissions(dir, static_cast<fs::perms>(0755));
  fs::permissions(**taken, static_cast<fs::perms>(0644));
  std::ofstream(dir / "notes.txt") << "not ours to change";
  fs::permissions(dir / "notes.txt", static_cast<fs::perms>(0644));
  ASSERT_TRUE(take_daily_snapshot(db.pool(), "2026-11-02"));
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(**taken).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir / "notes.txt").permissions(), static_cast<fs::perms>(0644));
}

TEST(Snapshot, FailuresAreValuesAndChangeNothing) {
  QuestDb db;
  const fs::path dir = snapshot_dir(db.pool().path());
  struct Case {
    const char* name;
    std::string day;
    bool file_in_the_way;
  };
  for (const Case& c : {Case{"a file where the folder goes", "2026-12-16", true},
                        Case{"not a day", "../2026-12-16", false}}) {
    SCOPED_TRACE(c.name);
    if (c.file_in_the_way) std::ofstream(dir) << "not a folder";
    auto taken = take_daily_snapshot(db.pool(), c.day);
    ASSERT_FALSE(taken);
    EXPECT_FALSE(taken.error().empty());
    // Clears the way for the next case; removing a path that does not exist returns false and does
    // not throw.
    fs::remove(dir);
  }
  EXPECT_EQ(files_in(fs::path(db.pool().path()).parent_path()).count("backups"), 0u);
  // The database itself is untouched and still usable.
  db.insert({.id = "after"});
}

}  // namespace
}  // namespace brimla::db
