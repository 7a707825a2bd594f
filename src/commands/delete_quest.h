#pragma once
// Command delete_quest: removes a quest with everything below it.

#include <expected>
#include <string>

#include "db/pool.h"
#include "repo/delete_quest.h"

namespace brimla::commands {

// The quest and its sub-quests at every depth are gone; the answer is null. An
// unknown id is no error. Fails with "Failed to delete quest[: cause]"; then
// nothing was removed. Any thread; blocks.
std::expected<void, std::string> delete_quest(db::Pool& pool, const DeleteQuestRequest& request);

}  // namespace brimla::commands
