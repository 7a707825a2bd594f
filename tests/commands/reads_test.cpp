// The three reads against a real database, with the clock and the time zone
// under test control. Today is 2025-03-16 in the zone under test.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/get_quest.h"
#include "commands/get_quests.h"
#include "commands/get_sub_quests.h"
#include "support/quest_db.h"

namespace brimla {
namespace {

using testing::QuestDb;
using testing::ScopedTimeZone;
using testing::StoredQuest;

// One shape of a listed quest: its rolled-up (or stored) completion and children ids.
struct Listed {
  std::string id;
  bool completed;
  std::optional<std::string> completed_at;
  // In the order in which the children are listed, which the tests compare as well.
  std::vector<std::string> children;
};

// Top-level quests and their sub-quests, around 2025-03-16:
//   A  open since 03-10, no sub-quests
//   B  completed yesterday
//   C  completed today
//   D  open itself; D1, D2 both completed today (D2 later) -> rolled up completed;
//      D1 has an open sub-quest of its own, which does not enter the roll-up
//   E  ticked off on 03-14 while E1 is still open -> open after roll-up, not today
//   F  created tomorrow
//   G  open itself; G1, G2 completed yesterday -> rolled up completed yesterday
//   H  ticked off today while H1 is open -> open, completedAt today
//   I  completed today, order_index 2
const std::vector<StoredQuest> kQuests = {
    {.id = "A", .created_at = "2025-03-10 10:00:00"},
    {.id = "B", .created_at = "2025-03-09 10:00:00", .completed_at = "2025-03-15 18:00:00"},
    {.id = "C", .created_at = "2025-03-12 10:00:00", .completed_at = "2025-03-16 07:00:00"},
    {.id = "D", .created_at = "2025-03-13 10:00:00", .order_index = 1},
    {.id = "D1", .created_at = "2025-03-13 11:00:00", .completed_at = "2025-03-16 06:00:00", .parent_id = "D"},
    {.id = "D2", .created_at = "2025-03-13 12:00:00", .completed_at = "2025-03-16 07:30:00", .parent_id = "D"},
    {.id = "D3", .created_at = "2025-03-13 13:00:00", .completed_at = "2025-03-16 05:00:00", .parent_id = "D",
     .order_index = 1},
    {.id = "D1a", .created_at = "2025-03-13 12:00:00", .parent_id = "D1"},
    {.id = "E", .created_at = "2025-03-01 10:00:00", .completed_at = "2025-03-14 09:00:00"},
    {.id = "E1", .created_at = "2025-03-01 11:00:00", .parent_id = "E"},
    {.id = "F", .created_at = "2025-03-17 00:30:00"},
    {.id = "G", .created_at = "2025-03-02 10:00:00"},
    {.id = "G1", .created_at = "2025-03-02 11:00:00", .completed_at = "2025-03-15 10:00:00", .parent_id = "G"},
    {.id = "G2", .created_at = "2025-03-02 12:00:00", .completed_at = "2025-03-15 11:00:00", .parent_id = "G"},
    {.id = "H", .created_at = "2025-03-11 10:00:00", .completed_at = "2025-03-16 05:00:00"},
    {.id = "H1", .created_at = "2025-03-11 11:00:00", .parent_id = "H"},
    {.id = "I", .created_at = "2025-03-16 01:00:00", .completed_at = "2025-03-16 02:00:00", .order_index = 2},
};

const Listed kA{"A", false, std::nullopt, {}};
const Listed kB{"B", true, "2025-03-15 18:00:00", {}};
const Listed kC{"C", true, "2025-03-16 07:00:00", {}};
// The completion time is the latest of 06:00, 07:30 and 05:00. D2 comes before D1 because equal
// order indexes put the newer quest first (12:00 before 11:00); D3 has order index 1 and comes
// last.
const Listed kDRolledUp{"D", true, "2025-03-16 07:30:00", {"D2", "D1", "D3"}};
// Asked for by its own date, E keeps its stored completion although E1 is open; the roll-up
// belongs to today's list only.
const Listed kEStored{"E", true, "2025-03-14 09:00:00", {"E1"}};
// The open H1 turns completed to false, but H's own completion time stays in the answer, so the
// two fields do not always agree.
const Listed kHRolledUp{"H", false, "2025-03-16 05:00:00", {"H1"}};
const Listed kI{"I", true, "2025-03-16 02:00:00", {}};

struct ReadCase {
  const char* name;
  std::optional<std::string> date;  // nullopt: no date
  std::string filter;
  std::vector<Listed> expected;
};

const std::vector<ReadCase> kReadCases = {
    {"today, no date", std::nullopt, "all", {kC, kHRolledUp, kA, kDRolledUp, kI}},
    {"today by its date", "2025-03-16", "all", {kC, kHRolledUp, kA, kDRolledUp, kI}},
    {"today, unknown filter keeps all", std::nullopt, "whatever", {kC, kHRolledUp, kA, kDRolledUp, kI}},
    {"today, filter is case-sensitive", std::nullopt, "Pending", {kC, kHRolledUp, kA, kDRolledUp, kI}},
    {"today, pending", std::nullopt, "pending", {kHRolledUp, kA}},
    {"today, completed", std::nullopt, "completed", {kC, kDRolledUp, kI}},
    {"another day: own completion only, no filter", "2025-03-15", "pending", {kB}},
    {"another day, other filter", "2025-03-15", "completed", {kB}},
    {"another day: stored values, with children", "2025-03-14", "all", {kEStored}},
    {"another day: open quests never listed", "2025-03-17", "all", {}},
    {"a day without zero-padding is not today and finds nothing", "2025-3-16", "all", {}},
};

// Compares the ids first, so a wrong selection or order shows up as one readable difference before
// any field is looked at.
void expect_listed(const std::vector<Quest>& quests, const std::vector<Listed>& expected) {
  std::vector<std::string> ids;
  for (const Quest& quest : quests) ids.push_back(quest.id);
  std::vector<std::string> expected_ids;
  for (const Listed& listed : expected) expected_ids.push_back(listed.id);
  // Stops this helper when the lists differ, which keeps the index into `expected` below within
  // range.
  ASSERT_EQ(ids, expected_ids);
  for (std::size_t i = 0; i < quests.size(); ++i) {
    const Quest& quest = quests[i];
    SCOPED_TRACE(quest.id);
    EXPECT_EQ(quest.completed, expected[i].completed);
    EXPECT_EQ(quest.completed_at, expected[i].completed_at);
    EXPECT_EQ(quest.parent_id, std::nullopt);
    // The optional has to be set before the loop below dereferences it. A listed quest always
    // carries a child list, even an empty one.
    ASSERT_TRUE(quest.children);
    EXPECT_EQ(quest.has_children, !expected[i].children.empty());
    std::vector<std::string> children;
    for (const Quest& child : *quest.children) {
      children.push_back(child.id);
      EXPECT_EQ(child.parent_id, quest.id);
      // Children of a listed quest leave both fields unset: the list goes one level down and does
      // not say whether there is more below, as with D1 and its D1a.
      EXPECT_EQ(child.has_children, std::nullopt);
      EXPECT_EQ(child.children, std::nullopt);
    }
    EXPECT_EQ(children, expected[i].children);
  }
}

// Each zone's "now" is 2025-03-16 locally but another day in UTC.
struct Zone {
  const char* tz;
  int hour;
};
// 08:00 on the 16th in Japan is 23:00 UTC on the 15th. 20:00 on the 16th in the Pacific zone, on
// daylight time by then, is 03:00 UTC on the 17th. Code that took the day from UTC would be wrong
// in both, in opposite directions.
constexpr Zone kZones[] = {{"JST-9", 8}, {"PST8PDT", 20}};

// GoogleTest finds this overload through the namespace of the type and uses it when it prints the
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const Zone& zone, std::ostream* out) { *out << "TZ=" << zone.tz << " at " << zone.hour << ":00"; }

class Reads : public ::testing::TestWithParam<Zone> {
 protected:
  void SetUp() override { db_.insert_all(kQuests); }
  QuestDb db_;
};

TEST_P(Reads, HomeListOfEachCase) {
  // The zone has to be set before the clock is built, because the next line gives a local time
  // that is meant in this zone.
  ScopedTimeZone zone(GetParam().tz);
  const Clock clock = testing::fixed_clock(testing::local_instant(2025, 3, 16, GetParam().hour, 0, 0));
  // The reads change nothing, so the cases can share one set of rows.
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    auto quests = commands::get_quests(db_.pool(), GetQuestsRequest{.date = c.date, .filter = c.filter}, clock);
    ASSERT_TRUE(quests) << quests.error();
    expect_listed(*quests, c.expected);
  }
}

// The name is chosen by position and must follow the order of kZones. GoogleTest needs unique
// names within a suite, so a further zone needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(WestAndEastOfUtc, Reads, ::testing::ValuesIn(kZones),
                         [](const auto& info) { return std::string(info.index == 0 ? "EastJst" : "WestPst"); });

// The same rows without a zone parameter, for reads that take no clock and so do not depend on
// what today is.
class ReadsFixture : public ::testing::Test {
 protected:
  void SetUp() override { db_.insert_all(kQuests); }
  QuestDb db_;
};

// The sub-quest read gives each quest its stored completion and looks up its direct children, in
// the same order as the children in the home list.
TEST_F(ReadsFixture, SubQuestsCarryStoredValuesAndOneLevelOfChildren) {
  auto quests = commands::get_sub_quests(db_.pool(), "D");
  ASSERT_TRUE(quests) << quests.error();
  ASSERT_EQ(quests->size(), 3u);
  EXPECT_EQ((*quests)[0].id, "D2");
  EXPECT_EQ((*quests)[0].has_children, false);
  // An empty list and not an unset one: the children were looked up and there are none.
  EXPECT_EQ((*quests)[0].children, std::vector<Quest>{});
  EXPECT_EQ((*quests)[1].id, "D1");
  EXPECT_EQ((*quests)[1].completed, true);
  EXPECT_EQ((*quests)[1].completed_at, "2025-03-16 06:00:00");
  EXPECT_EQ((*quests)[1].has_children, true);
  // The size is asserted before front() is called, which must not be used on an empty vector.
  ASSERT_EQ((*quests)[1].children->size(), 1u);
  EXPECT_EQ((*quests)[1].children->front().id, "D1a");
  EXPECT_EQ((*quests)[2].id, "D3");

  // No roll-up here: E1 is listed as stored, H's sub-quest read shows H1 open.
  auto of_e = commands::get_sub_quests(db_.pool(), "E");
  ASSERT_TRUE(of_e);
  ASSERT_EQ(of_e->size(), 1u);
  EXPECT_FALSE(of_e->front().completed);

  // A quest without sub-quests and an unknown id both give an empty list, so a caller cannot tell
  // the two apart from this read.
  for (const char* empty : {"A", "no such quest", ""}) {
    auto none = commands::get_sub_quests(db_.pool(), empty);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty()) << empty;
  }
}

TEST_F(ReadsFixture, GetQuestAnswersStoredValuesWithoutChildren) {
  // D's sub-quests are all completed, but get_quest reports D as stored.
  auto d = commands::get_quest(db_.pool(), "D");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->id, "D");
  EXPECT_FALSE(d->completed);
  EXPECT_EQ(d->completed_at, std::nullopt);
  EXPECT_EQ(d->order_index, 1);
  EXPECT_EQ(d->created_at, "2025-03-13 10:00:00");
  // Both fields stay unset because this read does not look for children; it does not mean that D
  // has none.
  EXPECT_EQ(d->has_children, std::nullopt);
  EXPECT_EQ(d->children, std::nullopt);

  auto child = commands::get_quest(db_.pool(), "D1");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->parent_id, "D");

  // Asking for one quest by an unknown id is an error, where the sub-quest read answers an empty
  // list.
  auto missing = commands::get_quest(db_.pool(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to fetch quests")) << missing.error();
}

TEST(ReadsStorage, AnyNonZeroCompletedIsTrue) {
  QuestDb db;
  // The column is an integer and can hold more than 0 and 1. The read treats anything but 0 as
  // completed, so 2 has to come back as true.
  db.insert({.id = "two", .completed = 2});
  auto quest = commands::get_quest(db.pool(), "two");
  ASSERT_TRUE(quest) << quest.error();
  EXPECT_TRUE(quest->completed);
}

// SQLite lets a column hold a value of another type when it cannot convert it without loss, such
// as 'yes' or 0.5 in an integer column. The reads must report such a row as an error and not turn
// it into a default.
TEST(ReadsStorage, AValueOfTheWrongStorageClassFailsTheRead) {
  struct Case {
    const char* name;
    const char* row;  // values for (id, title, completed, created_at, completed_at, order_index, parent_id)
  };
  const Case cases[] = {
      {"completed as text", "('x', 't', 'yes', '2025-03-01 09:00:00', NULL, 0, NULL)"},
      {"completed as real", "('x', 't', 0.5, '2025-03-01 09:00:00', NULL, 0, NULL)"},
      {"title as blob", "('x', X'00', 0, '2025-03-01 09:00:00', NULL, 0, NULL)"},
      {"completed_at as blob", "('x', 't', 1, '2025-03-01 09:00:00', X'01', 0, NULL)"},
      {"order_index as text", "('x', 't', 0, '2025-03-01 09:00:00', NULL, 'first', NULL)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, because they all use the id 'x'.
    QuestDb db;
    // Inserted as raw SQL, since the typed fields of the test rows cannot hold a value of the
    // wrong type.
    db.exec((std::string("INSERT INTO quests (id, title, completed, created_at, completed_at, order_index, "
                         "parent_id) VALUES ") + c.row).c_str());
    auto single = commands::get_quest(db.pool(), "x");
    ASSERT_FALSE(single);
    EXPECT_TRUE(single.error().starts_with("Failed to fetch quests")) << single.error();

    // As a sub-quest of a listed quest the same row fails the children read.
    db.insert({.id = "parent", .created_at = "2025-03-01 08:00:00"});
    // Moves the bad row below a good parent, so that the next read meets it as a child and has to
    // fail with the message of the sub-quest step.
    db.exec("UPDATE quests SET parent_id = 'parent' WHERE id = 'x'");
    auto sub = commands::get_sub_quests(db.pool(), "parent");
    ASSERT_FALSE(sub);
    EXPECT_TRUE(sub.error().starts_with("Failed to fetch sub quests")) << sub.error();
  }
}

// The parent itself reads without trouble. The whole list still fails, and the message says that
// the children were the step that went wrong.
TEST(ReadsStorage, ABadSubQuestFailsTheHomeListWithTheSubQuestMessage) {
  QuestDb db;
  db.insert({.id = "parent", .created_at = "2025-03-01 08:00:00"});
  db.exec("INSERT INTO quests (id, title, completed, created_at, completed_at, order_index, parent_id) "
          "VALUES ('x', X'00', 0, '2025-03-01 09:00:00', NULL, 0, 'parent')");
  ScopedTimeZone zone("UTC0");
  // The parent has been open since 03-01, so it is on today's list and its children have to be
  // read.
  const Clock clock = testing::fixed_clock(testing::local_instant(2025, 3, 16, 12, 0, 0));
  auto list = commands::get_quests(db.pool(), GetQuestsRequest{.date = std::nullopt, .filter = "all"}, clock);
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().starts_with("Failed to fetch sub quests")) << list.error();
}

}  // namespace
}  // namespace brimla
