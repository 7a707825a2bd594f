#pragma once
// Command get_sub_quests: the direct sub-quests of one quest, each with its own.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "entities/quest.h"

namespace brimla::commands {

// The direct sub-quests of `quest_id` (stored completion, no roll-up), each with
// hasChildren and children filled; an unknown id gives an empty list. Fails
// with "Failed to fetch sub quests[: cause]". Any thread; blocks on the database.
std::expected<std::vector<Quest>, std::string> get_sub_quests(db::Pool& pool, std::string_view quest_id);

}  // namespace brimla::commands
