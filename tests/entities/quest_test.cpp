/*
 * Builds quests from database rows and compares their JSON text exactly, so key order, camelCase
 * names and explicit nulls are all pinned.
 */
#include "entities/quest.h"

#include <gtest/gtest.h>

namespace brimla {
namespace {

TEST(Quest, FromRowAndWireForm) {
  // The order index is 2^53 + 1, which a double cannot hold: a detour through one would print
  // 9007199254740992.
  const QuestRow row{.id = "a",
                     .title = "Title",
                     .completed = -3,
                     .created_at = "2025-03-16 08:00:00",
                     .completed_at = std::nullopt,
                     .order_index = 9007199254740993,
                     .parent_id = "p"};
  Quest quest = Quest::from_row(row);
  // Nonzero counts as completed, negatives included: -3 gives true, while the child's 0 below
  // gives false.
  EXPECT_TRUE(quest.completed);
  EXPECT_EQ(nlohmann::ordered_json(quest).dump(),
            R"({"id":"a","title":"Title","completed":true,"createdAt":"2025-03-16 08:00:00","completedAt":null,)"
            R"("orderIndex":9007199254740993,"parentId":"p","hasChildren":null,"children":null})");

  Quest child = Quest::from_row(QuestRow{
      .id = "c", .title = "", .completed = 0, .created_at = "x", .completed_at = "y", .order_index = 0, .parent_id = {}});
  // from_row leaves both child fields unset, hence the nulls above; they are filled in by hand
  // here.
  quest.has_children = true;
  quest.children = std::vector<Quest>{child};
  EXPECT_EQ(nlohmann::ordered_json(quest).dump(),
            R"({"id":"a","title":"Title","completed":true,"createdAt":"2025-03-16 08:00:00","completedAt":null,)"
            R"("orderIndex":9007199254740993,"parentId":"p","hasChildren":true,"children":[)"
            R"({"id":"c","title":"","completed":false,"createdAt":"x","completedAt":"y","orderIndex":0,)"
            R"("parentId":null,"hasChildren":null,"children":null}]})");
}

}  // namespace
}  // namespace brimla
