#pragma once
// Command update_quest: renames, completes or reopens one quest.

#include <expected>
#include <string>

#include "db/pool.h"
#include "entities/quest.h"
#include "repo/clock.h"
#include "repo/update_quest.h"

namespace brimla::commands {

// The quest after the change (hasChildren and children null). No such quest, or
// any failure: "Failed to update quest[: cause]". Any thread; blocks.
std::expected<Quest, std::string> update_quest(db::Pool& pool, const UpdateQuestRequest& request, const Clock& clock);

}  // namespace brimla::commands
