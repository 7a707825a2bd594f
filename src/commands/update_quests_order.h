#pragma once
// Command update_quests_order: stores a new manual order, all or nothing.

#include <expected>
#include <string>

#include "db/pool.h"
#include "repo/update_quests_order.h"

namespace brimla::commands {

// ids[i] now has orderIndex i; the answer is null. Unknown ids change nothing.
// Any failure changes no position and fails with the step's message. Any thread; blocks.
std::expected<void, std::string> update_quests_order(db::Pool& pool, const UpdateQuestsOrderRequest& request);

}  // namespace brimla::commands
