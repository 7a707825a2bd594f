#pragma once
// The home list of one calendar day: the read of today (with the completion
// roll-up) or the read of another day.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "repo/quest_list.h"
#include "repo/clock.h"

namespace brimla {

struct GetQuestsRequest {
  std::optional<std::string> date;  // absent or null: today
  std::string filter;               // "pending", "completed"; any other text keeps all

  // Decodes the argument object; the error is the reason.
  static std::expected<GetQuestsRequest, std::string> from_json(const nlohmann::ordered_json& value);
};

namespace repo {

// The listed rows of the request's day, in list order, each with its direct
// sub-quests. Today is read once from `clock` in local time; a `date` equal to
// it (byte for byte) reads today's list with roll-up and filter, any other day
// the quests completed on it, unfiltered. Two scans of the table. Fails with
// "Failed to fetch quests: <cause>" or, for a sub-quest, "Failed to fetch sub
// quests: <cause>". Any thread; blocks on the database.
std::expected<QuestList, std::string> get_quests(db::Pool& pool, const GetQuestsRequest& request, const Clock& clock);

}  // namespace repo
}  // namespace brimla
