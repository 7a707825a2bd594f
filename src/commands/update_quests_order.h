#pragma once
// Command update_quests_order: stores a new manual order, all or nothing.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.h"

namespace brimla {

struct UpdateQuestsOrderRequest {
  std::vector<std::string> ids;  // position in the array becomes order_index

  // Decodes the argument object; the error is the reason.
  static std::expected<UpdateQuestsOrderRequest, std::string> from_json(const nlohmann::ordered_json& value);
};

inline constexpr std::string_view kUpdatePositionFailed = "failed to update";

namespace commands {

// Sets order_index of ids[i] to i, in one transaction. Ids are not checked
// (unknown ones change nothing; a repeated one keeps its last position). Any
// failure rolls back every position and fails with the step's message. Any thread; blocks.
std::expected<void, std::string> update_quests_order(db::Pool& pool, const UpdateQuestsOrderRequest& request);

}  // namespace commands
}  // namespace brimla
