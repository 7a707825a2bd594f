// The four writes against a real database, clock and time zone under control.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "commands/add_quest.h"
#include "commands/delete_quest.h"
#include "commands/get_quests.h"
#include "commands/update_quest.h"
#include "commands/update_quests_order.h"
#include "support/quest_db.h"

namespace brimla {
namespace {

using testing::QuestDb;
using testing::ScopedTimeZone;
using testing::StoredQuest;

class Writes : public ::testing::Test {
 protected:
  // 2025-03-16 20:15:30 in Los Angeles is already 2025-03-17 in UTC.
  ScopedTimeZone zone_{"PST8PDT"};
  // Members are initialised in the order they are declared: the zone has to be in force before
  // this local time is worked out, and the clock after it needs the result. Reordering them would
  // change the instant.
  std::chrono::system_clock::time_point now_ = testing::local_instant(2025, 3, 16, 20, 15, 30);
  Clock clock_ = testing::fixed_clock(now_);
  QuestDb db_;
};

// Checks the answer of add_quest and then the stored row, so neither a wrong answer nor a wrong
// insert can pass on the strength of the other.
TEST_F(Writes, AddAnswersTheStoredQuestWithAVersion7Id) {
  auto quest = commands::add_quest(db_.pool(), AddQuestRequest{.title = "Buy milk", .parent_id = std::nullopt}, clock_);
  ASSERT_TRUE(quest) << quest.error();
  EXPECT_EQ(quest->title, "Buy milk");
  EXPECT_FALSE(quest->completed);
  EXPECT_EQ(quest->completed_at, std::nullopt);
  EXPECT_EQ(quest->order_index, 0);
  EXPECT_EQ(quest->parent_id, std::nullopt);
  EXPECT_EQ(quest->has_children, std::nullopt);
  EXPECT_EQ(quest->children, std::nullopt);
  EXPECT_EQ(quest->created_at, "2025-03-16 20:15:30");  // local time, not UTC

  // The third group has to start with 7, the UUID version, and the fourth with 8, 9, a or b, the
  // standard variant.
  EXPECT_TRUE(std::regex_match(quest->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << quest->id;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count();
  // A version 7 UUID starts with 48 bits of Unix time in milliseconds, which are its first twelve
  // hex digits: eight before the first dash and four after it. For this clock, 03:15:30 UTC on the
  // 17th, they must read 1742181330000.
  const std::string hex = quest->id.substr(0, 8) + quest->id.substr(9, 4);
  EXPECT_EQ(std::stoll(hex, nullptr, 16), millis);

  auto stored = db_.row(quest->id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->created_at, "2025-03-16 20:15:30");

  auto second = commands::add_quest(db_.pool(), AddQuestRequest{.title = "", .parent_id = std::nullopt}, clock_);
  ASSERT_TRUE(second) << second.error();
  // Both quests are made at the same fixed instant, so their time digits are equal and only the
  // remaining bits can tell the ids apart.
  EXPECT_NE(second->id, quest->id);
  EXPECT_EQ(db_.row(second->id)->title, "");
}

// An open child means that its parent is no longer done, so adding one clears the parent's
// completion flag and time together. The step goes one level up and no further: the completed
// grandparent keeps both.
TEST_F(Writes, AddUnderACompletedParentReopensOnlyThatParent) {
  db_.insert_all({
      {.id = "grand", .completed_at = "2025-03-15 10:00:00"},
      {.id = "parent", .completed_at = "2025-03-15 11:00:00", .parent_id = "grand"},
  });
  auto child = commands::add_quest(db_.pool(), AddQuestRequest{.title = "child", .parent_id = "parent"}, clock_);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->parent_id, "parent");

  auto parent = db_.row("parent");
  EXPECT_EQ(parent->completed, 0);
  EXPECT_EQ(parent->completed_at, std::nullopt);
  auto grand = db_.row("grand");
  EXPECT_EQ(grand->completed, 1);
  EXPECT_EQ(grand->completed_at, "2025-03-15 10:00:00");
}

TEST_F(Writes, AddWithAnUnknownParentStoresNothing) {
  db_.insert({.id = "existing"});
  auto quest = commands::add_quest(db_.pool(), AddQuestRequest{.title = "orphan", .parent_id = "nope"}, clock_);
  ASSERT_FALSE(quest);
  EXPECT_TRUE(quest.error().starts_with("Failed to create a quest")) << quest.error();
  // Only the quest from before is left, so the failed add did not leave a row with a parent that
  // does not exist.
  EXPECT_EQ(db_.rows().size(), 1u);
}

// Adding below a completed parent takes two writes, the insert and the reopening. They have to
// succeed or fail together, or a child could remain under a parent still marked as completed.
TEST_F(Writes, AFailedParentReopeningRollsBackTheInsert) {
  db_.insert({.id = "parent", .completed_at = "2025-03-15 11:00:00"});
  // The trigger lets the insert pass and refuses only the update of the parent's completion, so
  // the failure comes in the second step. The text given to RAISE becomes the database's error
  // message.
  db_.exec("CREATE TRIGGER refuse_reopen BEFORE UPDATE OF completed ON quests WHEN OLD.id = 'parent' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto quest = commands::add_quest(db_.pool(), AddQuestRequest{.title = "child", .parent_id = "parent"}, clock_);
  ASSERT_FALSE(quest);
  // The full message is the text of the failed step followed by the database's own.
  EXPECT_EQ(quest.error(), "Failed to update parent quest: refused");
  EXPECT_EQ(db_.rows().size(), 1u);
  EXPECT_EQ(db_.row("parent")->completed, 1);
}

TEST_F(Writes, UpdateAppliesEachCombinationToTheNamedQuestOnly) {
  struct Case {
    const char* name;
    const char* new_title;  // null: absent
    std::optional<bool> completed;
    std::string title;
    std::int64_t stored_completed;
    std::optional<std::string> completed_at;
  };
  const std::string now = "2025-03-16 20:15:30";
  // The quest starts as completed on 03-15. A new title alone leaves the completion as it was,
  // completing it again moves the time to now, and reopening clears the time.
  const Case cases[] = {
      {"nothing", nullptr, std::nullopt, "old", 1, "2025-03-15 09:00:00"},
      {"title", "new", std::nullopt, "new", 1, "2025-03-15 09:00:00"},
      {"complete again moves the time", nullptr, true, "old", 1, now},
      {"reopen", nullptr, false, "old", 0, std::nullopt},
      {"title and complete", "new", true, "new", 1, now},
      {"title and reopen", "", false, "", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides nothing the case needs from the fixture but its clock: with a database of its own,
    // each case starts from the same three rows.
    QuestDb db;
    db.insert_all({
        {.id = "parent", .completed_at = "2025-03-15 08:00:00"},
        {.id = "q", .completed_at = "2025-03-15 09:00:00", .parent_id = "parent", .order_index = 3,
         .title = "old"},
        {.id = "child", .parent_id = "q"},
    });
    UpdateQuestData data;
    // An unset title means that the stored one is kept, which is different from setting an empty
    // one. The completed field works the same way.
    if (c.new_title) data.title = c.new_title;
    data.completed = c.completed;
    auto quest = commands::update_quest(db.pool(), UpdateQuestRequest{.id = "q", .data = data}, clock_);
    ASSERT_TRUE(quest) << quest.error();
    EXPECT_EQ(quest->title, c.title);
    EXPECT_EQ(quest->completed, c.stored_completed != 0);
    EXPECT_EQ(quest->completed_at, c.completed_at);
    EXPECT_EQ(quest->order_index, 3);
    EXPECT_EQ(quest->has_children, std::nullopt);
    EXPECT_EQ(quest->children, std::nullopt);

    auto stored = db.row("q");
    EXPECT_EQ(stored->title, c.title);
    EXPECT_EQ(stored->completed, c.stored_completed);
    EXPECT_EQ(stored->completed_at, c.completed_at);
    // The parent and the child are checked as well: reopening a quest leaves its parent's row
    // alone, and completing it does not complete what is below it.
    EXPECT_EQ(db.row("parent")->completed_at, "2025-03-15 08:00:00");
    EXPECT_EQ(db.row("child")->completed, 0);
  }
}

// Both fields are given, so the request would change something if the id were matched wrongly or
// the row created on the fly.
TEST_F(Writes, UpdateOfAnUnknownIdFailsAndChangesNothing) {
  db_.insert({.id = "q", .title = "keep"});
  const auto before = db_.rows();
  auto quest = commands::update_quest(
      db_.pool(), UpdateQuestRequest{.id = "nope", .data = {.title = "x", .completed = true}}, clock_);
  ASSERT_FALSE(quest);
  EXPECT_TRUE(quest.error().starts_with("Failed to update quest")) << quest.error();
  EXPECT_EQ(db_.rows(), before);
}

TEST_F(Writes, ReopeningASubQuestReopensItsParentOnTodaysList) {
  // P's own row is open. With both sub-quests done today, the list shows it as completed at 11:00,
  // the later of the two times.
  db_.insert_all({
      {.id = "P", .created_at = "2025-03-10 09:00:00"},
      {.id = "P1", .completed_at = "2025-03-16 10:00:00", .parent_id = "P"},
      {.id = "P2", .completed_at = "2025-03-16 11:00:00", .parent_id = "P"},
  });
  const GetQuestsRequest completed{.date = std::nullopt, .filter = "completed"};
  const GetQuestsRequest pending{.date = std::nullopt, .filter = "pending"};
  auto before = commands::get_quests(db_.pool(), completed, clock_);
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ(before->front().completed_at, "2025-03-16 11:00:00");

  ASSERT_TRUE(commands::update_quest(db_.pool(), {.id = "P2", .data = {.title = std::nullopt, .completed = false}},
                                     clock_));
  auto after = commands::get_quests(db_.pool(), pending, clock_);
  ASSERT_TRUE(after) << after.error();
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(after->front().id, "P");
  // With P2 open again P is pending, and it has no time to show because its own row never held
  // one. No write touched P; the change comes from the roll-up in the read.
  EXPECT_EQ(after->front().completed_at, std::nullopt);
}

TEST_F(Writes, DeleteRemovesAllLevelsBelow) {
  db_.insert_all({
      {.id = "top"},
      {.id = "mid", .parent_id = "top"},
      {.id = "low", .parent_id = "mid"},
      {.id = "other"},
  });
  // The delete names only the top quest; the two levels below it have to go with it.
  ASSERT_TRUE(commands::delete_quest(db_.pool(), {.id = "top"}));
  ASSERT_EQ(db_.rows().size(), 1u);
  EXPECT_EQ(db_.rows().front().id, "other");

  auto missing = commands::delete_quest(db_.pool(), {.id = "nope"});
  // Deleting an unknown id succeeds and removes nothing, so repeating a delete does no harm.
  EXPECT_TRUE(missing);
  EXPECT_EQ(db_.rows().size(), 1u);
}

// Deep chains and wide fans, as the cascade would delete them, in one transaction.
TEST_F(Writes, DeleteRemovesSubtreesOfAnyDepthAndWidth) {
  // The shapes test depth and width apart: one long chain, one parent with very many children, and
  // a tree in between.
  struct Case {
    const char* name;
    const char* shape;  // rows under "root", made in one statement from n = 1..count
    int count;
  } cases[] = {
      {"a chain of 1,500 levels", "CASE WHEN n = 1 THEN 'root' ELSE 'q' || (n - 1) END", 1500},
      {"20,000 children", "'root'", 20000},
      {"a binary tree of 20,000", "CASE WHEN n = 1 THEN 'root' ELSE 'q' || (n / 2) END", 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's database, so each one clears it first. The quest "beside" and
    // its child must survive every delete.
    db_.exec("DELETE FROM quests");
    db_.insert_all({{.id = "root"}, {.id = "beside"}, {.id = "beside-child", .parent_id = "beside"}});
    // The recursive query counts n from 1 to the given number and makes a row 'q' || n for each.
    // In the chain q5 hangs below q4; in the tree it hangs below q2, as 5 / 2 is 2 in integer
    // division.
    const std::string fill = "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < " +
                             std::to_string(c.count) + ") INSERT INTO quests (id, title, parent_id) SELECT 'q' || n, 'q', " +
                             c.shape + " FROM k";
    db_.exec(fill.c_str());
    // The three extra rows are "root", "beside" and "beside-child".
    ASSERT_EQ(db_.rows().size(), static_cast<std::size_t>(c.count) + 3);

    const auto started = std::chrono::steady_clock::now();
    auto deleted = commands::delete_quest(db_.pool(), {.id = "root"});
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(deleted) << deleted.error();
    // The time is only printed. No limit is asserted, so a slow machine does not fail the test.
    std::printf("[ timing   ] delete of %s: %.1f ms\n", c.name, took.count());

    const auto left = db_.rows();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, "beside");
    EXPECT_EQ(left[1].id, "beside-child");
  }
}

// On random trees the outcome is exactly the foreign-key cascade's.
TEST_F(Writes, DeleteLeavesWhatTheCascadeLeaves) {
  // This second database gets the same rows, but here SQLite's own cascade does the deleting and
  // so provides the expected result.
  QuestDb cascaded;
  // The fixed seed gives the same trees on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (QuestDb* db : {&db_, &cascaded}) db->exec("DELETE FROM quests");
    std::string fill = "INSERT INTO quests (id, title, parent_id) VALUES ('q0', 'q', NULL)";
    for (int i = 1; i < 300; ++i) {
      // About one quest in five is a top-level one. The others take a parent with a smaller
      // number, which means that the parent exists and no cycle can arise.
      const std::string parent = random() % 5 == 0 ? "NULL" : "'q" + std::to_string(random() % i) + "'";
      fill += ", ('q" + std::to_string(i) + "', 'q', " + parent + ")";
    }
    db_.exec(fill.c_str());
    cascaded.exec(fill.c_str());
    const std::string victim = "q" + std::to_string(random() % 300);
    ASSERT_TRUE(commands::delete_quest(db_.pool(), {.id = victim}));
    cascaded.exec(("DELETE FROM quests WHERE id = '" + victim + "'").c_str());
    std::vector<std::string> ours, theirs;
    for (const auto& row : db_.rows()) ours.push_back(row.id);
    for (const auto& row : cascaded.rows()) theirs.push_back(row.id);
    EXPECT_EQ(ours, theirs);
    // At least the named quest must be gone; otherwise two deletes that both did nothing would
    // also compare as equal.
    EXPECT_LT(ours.size(), 300u);
  }
  // The connection that deleted enforces foreign keys again.
  auto connection = db_.pool().acquire();
  ASSERT_TRUE(connection);
  auto keys = db::Statement::prepare(*connection, "PRAGMA foreign_keys");
  // The setting belongs to the connection and not to the file, so it has to be read on a
  // connection from the pool. An error or a missing row counts as false here.
  ASSERT_TRUE(keys && keys->step().value_or(false));
  EXPECT_EQ(keys->integer(0), 1);
}

TEST_F(Writes, ReorderStoresArrayPositions) {
  db_.insert_all({{.id = "A", .order_index = 5}, {.id = "B", .order_index = 7}, {.id = "C", .order_index = 9}});
  // B gets 0 and A gets 1 from their places in the array. The unknown id is skipped without an
  // error, and C, which is not named, keeps its 9.
  ASSERT_TRUE(commands::update_quests_order(db_.pool(), {.ids = {"B", "A", "nope"}}));
  EXPECT_EQ(db_.row("B")->order_index, 0);
  EXPECT_EQ(db_.row("A")->order_index, 1);
  EXPECT_EQ(db_.row("C")->order_index, 9);

  ASSERT_TRUE(commands::update_quests_order(db_.pool(), {.ids = {"C", "A", "C"}}));
  EXPECT_EQ(db_.row("C")->order_index, 2);  // the last occurrence wins
  EXPECT_EQ(db_.row("A")->order_index, 1);

  const auto before = db_.rows();
  // An empty list is a valid request that changes nothing.
  ASSERT_TRUE(commands::update_quests_order(db_.pool(), {.ids = {}}));
  EXPECT_EQ(db_.rows(), before);
}

// If a reorder stopped halfway, new positions would mix with old ones, so one refused update has
// to undo the others.
TEST_F(Writes, ReorderIsAllOrNothing) {
  db_.insert_all({{.id = "A", .order_index = 5}, {.id = "B", .order_index = 7}, {.id = "C", .order_index = 9}});
  db_.exec("CREATE TRIGGER refuse_b BEFORE UPDATE OF order_index ON quests WHEN OLD.id = 'B' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto before = db_.rows();
  // B stands last, so a reorder that goes through the ids in turn has already given C and A their
  // new positions when the trigger refuses. The final comparison shows that they went back to 9
  // and 5.
  auto result = commands::update_quests_order(db_.pool(), {.ids = {"C", "A", "B"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to update: refused");
  EXPECT_EQ(db_.rows(), before);
}

}  // namespace
}  // namespace brimla
