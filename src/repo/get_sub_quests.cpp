#include "repo/get_sub_quests.h"

#include "repo/step_messages.h"

namespace brimla::repo {

namespace {

// The sub-quests of ?1 are the candidates; rows without a parent never matter.
constexpr std::string_view kSubQuests =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id, parent_id IS ?1 AS own, "
    "0 AS on_day, 0 AS by_day "
    "FROM quests WHERE parent_id IS NOT NULL OR id IN (SELECT value FROM json_each(?2))";

}  // namespace

std::expected<QuestList, std::string> get_sub_quests(db::Pool& pool, std::string_view parent_id) {
  return read_quest_list(pool,
                         ListShape{.sql = kSubQuests, .roll_up = false, .completed = std::nullopt, .ties_by_id = false,
                                   .failure = kFetchSubQuestsFailed},
                         parent_id);
}

}  // namespace brimla::repo
