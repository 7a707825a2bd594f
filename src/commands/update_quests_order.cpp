/*
 * Forwards to the repo layer as is; success carries no value to shape.
 */
#include "commands/update_quests_order.h"

namespace brimla::commands {

std::expected<void, std::string> update_quests_order(db::Pool& pool, const UpdateQuestsOrderRequest& request) {
  return repo::update_quests_order(pool, request);
}

}  // namespace brimla::commands
