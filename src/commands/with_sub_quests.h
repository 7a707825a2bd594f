#pragma once
// Attaching to each listed quest its direct sub-quests, as both list reads answer.

#include <expected>
#include <string>
#include <vector>

#include "db/pool.h"
#include "entities/quest.h"
#include "models/quest_row.h"

namespace brimla::commands {

// Makes a Quest of each row, in order, with `children` its direct sub-quests
// (each with hasChildren and children null; empty when none) and `hasChildren`
// whether there are any. The sub-quests of all rows come from one statement.
// Fails with "Failed to fetch sub quests: <cause>". Any thread; blocks.
std::expected<std::vector<Quest>, std::string> with_sub_quests(db::Pool& pool, std::vector<QuestRow> rows);

}  // namespace brimla::commands
