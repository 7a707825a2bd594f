#pragma once
// Command get_quests: the home list of one day, each quest with its sub-quests.

#include <expected>
#include <string>
#include <vector>

#include "db/pool.h"
#include "entities/quest.h"
#include "repo/clock.h"
#include "repo/get_quests.h"

namespace brimla::commands {

// The day's listed quests (rolled up on today's list), each with hasChildren
// and children filled. Fails with "Failed to fetch quests[: cause]" or
// "Failed to fetch sub quests[: cause]". Any thread; blocks on the database.
std::expected<std::vector<Quest>, std::string> get_quests(db::Pool& pool, const GetQuestsRequest& request,
                                                         const Clock& clock);

}  // namespace brimla::commands
