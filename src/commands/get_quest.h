#pragma once
// Command get_quest: one quest as stored.

#include <expected>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "entities/quest.h"

namespace brimla::commands {

// The quest `id` with its stored completion, hasChildren and children null.
// No such quest, or any failure: "Failed to fetch quests[: cause]". Any thread; blocks.
std::expected<Quest, std::string> get_quest(db::Pool& pool, std::string_view id);

}  // namespace brimla::commands
