// The one-pass list reads against the statements they replace, kept here as the
// reference: the grouped join for today, the plain read of another day and one
// read of sub-quests per parent. Varied files: several days, both sides of UTC,
// roll-up in every direction, deep trees, ties, quests moved under newer
// parents or completed on another day than their sub-quests, and stamps in
// other forms (Julian day numbers, offsets).

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/statement.h"
#include "repo/get_quests.h"
#include "repo/get_sub_quests.h"
#include "support/quest_db.h"
#include "support/reference_sql.h"

namespace brimla {
namespace {

using testing::QuestDb;
using testing::ScopedTimeZone;
using testing::StoredQuest;
namespace reference = testing::reference;

std::vector<QuestRow> reference_rows(QuestDb& db, std::string sql, const std::vector<std::string>& binds) {
  auto connection = db.pool().acquire();
  auto statement = db::Statement::prepare(*connection, sql);
  EXPECT_TRUE(statement) << statement.error();
  for (std::size_t i = 0; i < binds.size(); ++i) statement->bind(static_cast<int>(i + 1), binds[i]);
  auto rows = read_quest_rows(*statement);
  EXPECT_TRUE(rows) << rows.error();
  return rows ? *rows : std::vector<QuestRow>{};
}

repo::QuestList with_reference_children(QuestDb& db, std::vector<QuestRow> rows) {
  repo::QuestList list;
  for (QuestRow& row : rows) {
    list.children.push_back(reference_rows(db, std::string(reference::kSubQuests), {row.id}));
    list.rows.push_back(std::move(row));
  }
  return list;
}

repo::QuestList reference_list(QuestDb& db, const std::string& day, bool today, const std::string& filter) {
  if (!today) return with_reference_children(db, reference_rows(db, std::string(reference::kAnotherDay), {day}));
  return with_reference_children(db, reference_rows(db, reference::today(filter), {day, day}));
}

std::string ids(const repo::QuestList& list) {
  std::string text;
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    text += list.rows[i].id + "(";
    for (const QuestRow& child : list.children[i]) text += child.id + " ";
    text += ") ";
  }
  return text;
}

void expect_same(const repo::QuestList& ours, const repo::QuestList& reference) {
  ASSERT_EQ(ids(ours), ids(reference));
  EXPECT_EQ(ours.rows, reference.rows);
  EXPECT_EQ(ours.children, reference.children);
}

std::string stamp(int day, int hour, int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "2025-03-%02d %02d:%02d:00", day, hour, minute);
  return text;
}

// A seeded random file around 2025-03-16. `history_in_order` keeps it as the
// application writes it: sub-quests inserted after their parent, and quests
// completed before today with sub-quests completed no later. Without it, some
// quests move under newer parents and old quests get sub-quests finished today.
std::vector<StoredQuest> varied_file(unsigned seed, bool history_in_order) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<StoredQuest> quests;
  int next = 0;
  // Few distinct stamps and order indexes, so ties are common.
  auto created = [&] { return stamp(10 + pick(8), 9 + pick(2) * 3, 0); };
  auto completion = [&](int latest_day) -> std::optional<std::string> {
    switch (pick(6)) {
      case 0: return std::nullopt;
      case 1: return "2025-03-" + std::to_string(std::min(latest_day, 16)) + "T08:30";  // another text form
      default: return stamp(12 + pick(latest_day - 11), pick(24), pick(2) * 30);
    }
  };
  std::function<void(const std::string&, int, int)> add_children = [&](const std::string& parent, int depth,
                                                                       int latest_day) {
    const int count = depth > 3 ? 0 : pick(depth == 1 ? 5 : 3);
    for (int i = 0; i < count; ++i) {
      StoredQuest child{.id = "s" + std::to_string(next++), .created_at = created(), .parent_id = parent,
                        .order_index = pick(3)};
      child.completed_at = completion(latest_day);
      if (pick(10) == 0) child.completed = child.completed_at ? 0 : 1;  // flag and stamp disagree
      quests.push_back(child);
      add_children(child.id, depth + 1, latest_day);
    }
  };
  for (int i = 0; i < 120; ++i) {
    // Ids not in insertion order, so list order and table order differ.
    StoredQuest top{.id = "q" + std::to_string((i * 37) % 120), .created_at = created(), .order_index = pick(3)};
    int latest_day = 17;
    if (pick(3) == 0) {
      const int day = 12 + pick(6);
      top.completed_at = stamp(day, pick(24), 0);
      if (history_in_order && day < 16) latest_day = day;
    }
    if (pick(12) == 0) top.completed = 2;
    quests.push_back(top);
    add_children(top.id, 1, latest_day);
  }
  for (int i = 0; i < 40; ++i) {  // identical order and stamp: only the id tells them apart
    quests.push_back({.id = "t" + std::to_string((i * 7) % 40), .created_at = "2025-03-11 10:00:00",
                      .completed_at = i % 3 == 0 ? std::optional<std::string>(stamp(16, 8, 0)) : std::nullopt,
                      .order_index = 1});
  }
  if (!history_in_order) {
    quests.push_back({.id = "old", .created_at = stamp(10, 9, 0), .completed_at = stamp(14, 9, 0)});
    quests.push_back({.id = "old.1", .created_at = stamp(10, 9, 0), .completed_at = stamp(16, 9, 0),
                      .parent_id = "old"});
    quests.push_back({.id = "old.2", .created_at = stamp(10, 9, 0), .parent_id = "old", .completed = 1});
    // Roll-up below the top level: only direct sub-quests count.
    quests.push_back({.id = "deep", .created_at = stamp(10, 9, 0), .completed_at = stamp(13, 9, 0)});
    quests.push_back({.id = "deep.1", .created_at = stamp(10, 9, 0), .completed_at = stamp(13, 9, 0),
                      .parent_id = "deep"});
    quests.push_back({.id = "deep.1.1", .created_at = stamp(10, 9, 0), .completed_at = stamp(16, 9, 0),
                      .parent_id = "deep.1"});
    // Stamps whose DATE() is the 16th though their text sorts far from it.
    // each alone on a top-level quest and alone under an older one.
    int n = 0;
    for (const char* text : {"2460751.0", " 2460751", "2.460751e6", "2025-03-15 23:30:00-05:00"}) {
      const std::string id = "odd" + std::to_string(n++);
      quests.push_back({.id = id, .created_at = stamp(10, 9, 0), .completed_at = std::string(text)});
      quests.push_back({.id = id + "p", .created_at = stamp(10, 9, 0), .completed_at = stamp(12, 9, 0)});
      quests.push_back({.id = id + "p.1", .created_at = stamp(10, 9, 0), .completed_at = std::string(text),
                        .parent_id = id + "p"});
    }
    quests.push_back({.id = "late", .created_at = stamp(15, 9, 0)});
    quests.push_back({.id = "late2", .created_at = stamp(15, 9, 0), .completed_at = stamp(15, 10, 0)});
  }
  return quests;
}

struct Zone {
  const char* tz;
  int hour;  // local hour of "now" on 2025-03-16, another day in UTC
};
constexpr Zone kZones[] = {{"JST-9", 8}, {"PST8PDT", 20}};

class QuestListEquality : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Files, QuestListEquality, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InInsertionOrder" : "WithMovesAndLateSubQuests"; });

TEST_P(QuestListEquality, EveryListEqualsTheReferenceStatements) {
  const bool in_order = GetParam();
  for (unsigned seed : {1u, 2u, 3u}) {
    QuestDb db;
    const auto quests = varied_file(seed, in_order);
    db.insert_all(quests);
    if (!in_order) {  // sub-quests now older than their parent, in the table's order
      db.exec("UPDATE quests SET parent_id = 'late' WHERE id IN (SELECT id FROM quests WHERE parent_id = 'q5')");
      db.exec("UPDATE quests SET parent_id = 'late2' WHERE id IN (SELECT id FROM quests WHERE parent_id = 'q7')");
      db.exec("UPDATE quests SET parent_id = 's3' WHERE id = 'q9'");
    }
    for (const Zone& zone : kZones) {
      ScopedTimeZone scoped(zone.tz);
      const Clock clock = testing::fixed_clock(testing::local_instant(2025, 3, 16, zone.hour, 0, 0));
      for (const char* day : {"2025-03-16", "2025-03-15", "2025-03-14", "2025-03-17", "2025-03-16T08:30"}) {
        const bool today = std::string(day) == "2025-03-16";
        // Another day's read takes no filter.
        for (const char* filter : {"all", "pending", "completed", "Pending"}) {
          if (!today && std::string(filter) != "all") continue;
          SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + zone.tz + ", " + day + ", " + filter);
          auto ours = repo::get_quests(db.pool(), GetQuestsRequest{.date = std::string(day), .filter = filter}, clock);
          ASSERT_TRUE(ours) << ours.error();
          expect_same(*ours, reference_list(db, day, today, filter));
          if (today) {
            auto undated = repo::get_quests(db.pool(), GetQuestsRequest{.date = std::nullopt, .filter = filter}, clock);
            ASSERT_TRUE(undated) << undated.error();
            expect_same(*undated, *ours);
          }
        }
      }
    }
    std::vector<std::string> parents = {"", "no such quest", "late", "late2", "s3", "old"};
    for (std::size_t i = 0; i < quests.size(); i += 7) parents.push_back(quests[i].id);
    for (const std::string& parent : parents) {
      SCOPED_TRACE("sub-quests of " + parent);
      auto ours = repo::get_sub_quests(db.pool(), parent);
      ASSERT_TRUE(ours) << ours.error();
      expect_same(*ours, with_reference_children(db, reference_rows(db, std::string(reference::kSubQuests), {parent})));
    }
  }
}

}  // namespace
}  // namespace brimla
