#pragma once
// Reads of direct sub-quests, in sub-quest order (order_index, then newest first).

#include <expected>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "repo/quest_list.h"

namespace brimla::repo {

// The direct sub-quests of `parent_id`, each with its own direct sub-quests, in
// one pass over the table (two in rare cases). Fails with
// "Failed to fetch sub quests: <cause>". Any thread; blocks on the database.
std::expected<QuestList, std::string> get_sub_quests(db::Pool& pool, std::string_view parent_id);

}  // namespace brimla::repo
