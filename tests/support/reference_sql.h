#pragma once
// The statements that the one-pass list reads replaced, kept as their reference:
// tests compare every list with their answers, the benchmark measures against them.

#include <string>
#include <string_view>

namespace brimla::testing::reference {

// Today's top-level quests with completion rolled up from their sub-quests (a
// grouped join); both "?" take the day. A filter and the order follow it.
inline constexpr std::string_view kTodayHead =
    "WITH computed_quests AS ( SELECT quests.id, quests.title, quests.created_at, quests.order_index, "
    "quests.parent_id, CASE WHEN COUNT(subquests.id) > 0 THEN MIN(subquests.completed) ELSE quests.completed END "
    "AS completed, CASE WHEN COUNT(subquests.id) > 0 AND MIN(subquests.completed) = 1 THEN "
    "MAX(subquests.completed_at) ELSE quests.completed_at END AS completed_at FROM quests LEFT JOIN quests AS "
    "subquests ON subquests.parent_id = quests.id GROUP BY quests.id ) SELECT id, title, created_at, completed, "
    "completed_at, order_index, parent_id FROM computed_quests WHERE parent_id IS NULL AND (DATE(completed_at) = "
    "DATE(?) OR (completed_at IS NULL AND DATE(created_at) <= DATE(?)))";

// Today's list with `filter` ("pending", "completed"; any other text keeps all), in list order.
inline std::string today(std::string_view filter) {
  std::string sql(kTodayHead);
  if (filter == "pending") sql += " AND completed = 0";
  if (filter == "completed") sql += " AND completed = 1";
  return sql + " ORDER BY order_index, created_at DESC;";
}

// Another day's list: the top-level quests completed on the day $1, as stored.
inline constexpr std::string_view kAnotherDay =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE "
    "Date(completed_at) = DATE($1) AND parent_id IS NULL ORDER BY order_index, created_at DESC";

// The direct sub-quests of $1, in sub-quest order.
inline constexpr std::string_view kSubQuests =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE parent_id IS $1 "
    "ORDER BY order_index, created_at DESC";

}  // namespace brimla::testing::reference
