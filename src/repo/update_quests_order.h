#pragma once
// Storing a new manual order of quests, all or nothing.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.h"

namespace brimla {

struct UpdateQuestsOrderRequest {
  std::vector<std::string> ids;  // position in the array becomes order_index

  // Decodes the argument object; the error is the reason.
  static std::expected<UpdateQuestsOrderRequest, std::string> from_json(const nlohmann::ordered_json& value);
};

namespace repo {

// Sets order_index of ids[i] to i, in one transaction. Ids are not checked
// (unknown ones change nothing; a repeated one keeps its last position). Any
// failure rolls back every position and fails with the step's message. Any thread; blocks.
std::expected<void, std::string> update_quests_order(db::Pool& pool, const UpdateQuestsOrderRequest& request);

}  // namespace repo
}  // namespace brimla
