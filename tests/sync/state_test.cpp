/*
 * Tests the two stores that a sync relies on: its own state file, and the quests in the app's
 * database. The state tests write through one SyncState and read through another, so what they see
 * must have come from the file. The quest tests pass apply_local the list of quests that the
 * caller last read together with the changes to make, and check that the changes go in as a whole
 * or not at all. They also compare the schema before and after, since applying must leave it as it
 * was.
 */
#include "sync/state.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/setup_db.h"
#include "db/statement.h"
#include "support/temp_dir.h"
#include "sync/local_store.h"
#include "sync/support.h"

namespace brimla::sync {
namespace {

using brimla::testing::TempDir;

// The creation time is fixed, so two calls with the same arguments compare equal. The quest is
// open, has no completion time and has order 0.
QuestFields q(std::string title, std::optional<std::string> parent = std::nullopt) {
  return {std::move(title), false, std::nullopt, "2025-03-01 09:00:00", std::move(parent), 0};
}

TEST(SyncState, KeepsAccountItemsAndChangeTimesAcrossOpens) {
  TempDir dir;
  const auto file = dir / "sync.sqlite";
  const auto t1 = testing_support::utc_instant(2025, 3, 1, 10, 0, 0);
  const auto t2 = testing_support::utc_instant(2025, 3, 1, 11, 0, 0);
  // The uid has a slash, a space and a non-ASCII letter to show that it is stored as it stands.
  // The server's fields and the base differ in title and parent, so mixing them up would be
  // noticed.
  StoredItem item{"u/1 ü", "http://127.0.0.1/c/u%2F1.ics", "\"e1\"", "BEGIN:VCALENDAR...", q("server"), t1, q("base", "p"),
                  true};
  {
    auto state = SyncState::open(file);
    ASSERT_TRUE(state) << state.error();
    auto none = (*state)->account();
    ASSERT_TRUE(none);
    // There are two layers: the read itself succeeded, and the optional inside it is empty because
    // no account has been saved.
    EXPECT_FALSE(*none);
    Account account{"https://dav.example", "anna", "https://dav.example/anna/tasks/", "Tasks", "tok-1", false,
                    "2025-03-01T10:00:00Z", "The server stopped answering."};
    ASSERT_TRUE((*state)->save_account(account));
    ASSERT_TRUE((*state)->put_item(item));
    ASSERT_TRUE((*state)->put_foreign_item("http://127.0.0.1/c/event.ics", "\"e9\""));
    // "a" comes twice with the later time first: 11:00, then 10:00. Below, 11:00 is expected, so
    // the newest time has to win and not the last one written.
    const std::vector<std::pair<std::string, TimePoint>> changes = {{"a", t2}, {"a", t1}, {"b", t1}};
    ASSERT_TRUE((*state)->record_changes(changes));
  }
  // Compares all permission bits, so the file must be 0600 exactly, with nothing for group or
  // others.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto state = SyncState::open(file);
  ASSERT_TRUE(state) << state.error();
  auto account = (*state)->account();
  ASSERT_TRUE(account && *account);
  EXPECT_EQ((*account)->username, "anna");
  EXPECT_EQ((*account)->collection_url, "https://dav.example/anna/tasks/");
  EXPECT_EQ((*account)->sync_token, "tok-1");
  EXPECT_FALSE((*account)->supports_sync_collection);
  EXPECT_EQ((*account)->last_error, "The server stopped answering.");
  auto items = (*state)->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const StoredItem& read = items->at("u/1 ü");
  EXPECT_EQ(read.href, item.href);
  EXPECT_EQ(read.etag, item.etag);
  EXPECT_EQ(read.server_fields, item.server_fields);
  EXPECT_EQ(read.server_modified, t1);
  EXPECT_EQ(read.base, item.base);
  EXPECT_TRUE(read.detached);
  auto times = (*state)->change_times();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->at("a"), t2);
  EXPECT_EQ(times->at("b"), t1);
  EXPECT_EQ((*state)->foreign_items()->size(), 1u);

  // Forgetting has to clear all four kinds of data, not just the account; leftover items or times
  // would otherwise be taken for those of the next account.
  ASSERT_TRUE((*state)->forget());
  EXPECT_FALSE(*(*state)->account());
  EXPECT_TRUE((*state)->items()->empty());
  EXPECT_TRUE((*state)->foreign_items()->empty());
  EXPECT_TRUE((*state)->change_times()->empty());
}

TEST(SyncState, RefusesAFileOfANewerRelease) {
  TempDir dir;
  const auto file = dir / "sync.sqlite";
  // Creates a valid file first. The result is a temporary, so it is gone before the raw connection
  // below opens the same file.
  ASSERT_TRUE(SyncState::open(file));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Any version above the one this build knows would do; open() has to refuse the file and not try
  // to read it.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto state = SyncState::open(file);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "sync.sqlite was written by a newer Brimla");
}

class LocalStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::setup_db(dir_.path(), "com.brimla.app");
    ASSERT_TRUE(opened) << opened.error().text();
    pool_ = *opened;
    // Recorded before any test writes, as the state to compare with later. It needs pool_, so it
    // comes last.
    schema_ = schema();
  }
  // Joins the SQL of everything in sqlite_master into one text, so a table, index or trigger that
  // was added, dropped or altered shows up as a difference.
  std::string schema() {
    auto connection = pool_->acquire();
    auto statement = db::Statement::prepare(*connection, "SELECT group_concat(sql, ';') FROM sqlite_master");
    (void)statement->step();
    return statement->text(0);
  }
  std::vector<QuestRecord> quests() {
    auto read = read_quests(*pool_);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::vector<QuestRecord>{};
  }
  TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  std::string schema_;
};

TEST_F(LocalStore, WritesATreeChildrenFirstAndRemovesBySubtree) {
  QuestFields done = q("done");
  done.completed = true;
  done.completed_at = "2025-03-02 08:00:00";
  // The first list holds quests to write, the second ids to remove. c comes before its parent b,
  // and b before a, so at the time of writing the parents do not exist yet and the links can only
  // be judged at the end.
  const LocalWrites tree{{{"c", q("c", "b")}, {"b", q("b", "a")}, {"a", q("a")}, {"d", done}}, {}};
  ASSERT_EQ(apply_local(*pool_, {}, tree), LocalApply::applied);
  const auto after = quests();
  ASSERT_EQ(after.size(), 4u);
  // c was written first but is expected at index 2, so the reading order is not the order of
  // writing.
  EXPECT_EQ(after[2], (QuestRecord{"c", q("c", "b")}));
  EXPECT_EQ(after[3], (QuestRecord{"d", done}));

  // Move c to the top, then remove a and b together; c stays.
  const LocalWrites prune{{{"c", q("c")}}, {"a", "b"}};
  // `after` is what was just read, so it matches the database and the changes may go in.
  ASSERT_EQ(apply_local(*pool_, after, prune), LocalApply::applied);
  const auto pruned = quests();
  // Of the four quests, c is left, now without a parent, and d, which the change does not name.
  ASSERT_EQ(pruned.size(), 2u);
  EXPECT_EQ(pruned[0], (QuestRecord{"c", q("c")}));
  EXPECT_EQ(schema(), schema_);
}

TEST_F(LocalStore, ChangesNothingWhenTheQuestsChangedMeanwhileOrALinkWouldBreak) {
  ASSERT_EQ(apply_local(*pool_, {}, {{{"a", q("a")}}, {}}), LocalApply::applied);
  const auto before = quests();
  // The caller claims to have seen no quests, but "a" is there. This is an ordinary outcome and
  // not an error: the caller can read again and retry.
  ASSERT_EQ(apply_local(*pool_, {}, {{{"x", q("x")}}, {}}), LocalApply::changed_meanwhile);
  // `before` is up to date here, so the refusal comes from the missing parent and not from the
  // check for changes meanwhile.
  auto broken = apply_local(*pool_, before, {{{"y", q("y", "nowhere")}}, {}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "a quest would be left under a missing parent");
  // Covers both refused calls: neither x nor y may have been left behind.
  EXPECT_EQ(quests(), before);
  // The connection went back with foreign keys on: a direct insert under a missing parent fails.
  auto connection = pool_->acquire();
  ASSERT_TRUE(connection);
  // SQLite keeps the foreign key setting per connection, so one handed back with it off would let
  // later users of the pool store broken links unnoticed.
  EXPECT_FALSE(db::exec(*connection, "INSERT INTO quests (id, title, parent_id) VALUES ('z', 'z', 'nowhere')"));
}

}  // namespace
}  // namespace brimla::sync
