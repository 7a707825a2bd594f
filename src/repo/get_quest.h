#pragma once
// Reading one quest as stored.

#include <expected>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "models/quest_row.h"

namespace brimla::repo {

// The stored row of `id` (its own completion, no roll-up). No such quest, or any
// failure: "Failed to fetch quests[: cause]". Any thread; blocks on the database.
std::expected<QuestRow, std::string> get_quest(db::Pool& pool, std::string_view id);

}  // namespace brimla::repo
