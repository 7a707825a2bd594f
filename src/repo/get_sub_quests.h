#pragma once
// Reads of direct sub-quests, in sub-quest order (order_index, then newest first).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "models/quest_row.h"

namespace brimla {

inline constexpr std::string_view kFetchSubQuestsFailed = "Failed to fetch sub quests";

namespace repo {

// The direct sub-quests of `parent_id`, one statement. Fails with
// "Failed to fetch sub quests: <cause>". Any thread; blocks on the database.
std::expected<std::vector<QuestRow>, std::string> get_sub_quests(db::Pool& pool, std::string_view parent_id);

// The direct sub-quests of every quest in `parents`, read with one statement
// for all of them: element i holds those of parents[i], in sub-quest order.
// No statement runs when `parents` is empty. Fails like get_sub_quests.
std::expected<std::vector<std::vector<QuestRow>>, std::string> get_sub_quests_of(db::Pool& pool,
                                                                               const std::vector<QuestRow>& parents);

}  // namespace repo
}  // namespace brimla
