#pragma once
// Command add_quest: creates a quest, reopening its parent.

#include <expected>
#include <string>

#include "db/pool.h"
#include "entities/quest.h"
#include "repo/add_quest.h"
#include "repo/clock.h"

namespace brimla::commands {

// The new quest as stored (open, orderIndex 0, hasChildren and children null).
// Fails with the failing step's message; then nothing was stored. Any thread; blocks.
std::expected<Quest, std::string> add_quest(db::Pool& pool, const AddQuestRequest& request, const Clock& clock);

}  // namespace brimla::commands
