#pragma once
// Changing one quest's title and/or completion with one assembled statement.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "models/quest_row.h"
#include "repo/clock.h"

namespace brimla {

struct UpdateQuestData {
  std::optional<std::string> title;  // absent or null: keep
  std::optional<bool> completed;     // true: complete now; false: reopen; absent or null: keep

  static std::expected<UpdateQuestData, std::string> from_json(const nlohmann::ordered_json& value);
};

struct UpdateQuestRequest {
  std::string id;
  UpdateQuestData data;

  // Decodes the argument object; the error is the reason.
  static std::expected<UpdateQuestRequest, std::string> from_json(const nlohmann::ordered_json& value);
};

namespace repo {

// The statement for `data`; its "?" take, in order, the title (when present),
// the completion flag and, when completing, the time (when present), then the id.
std::string update_quest_statement(const UpdateQuestData& data);

// Applies the change to the quest `request.id` only; completing stamps
// completed_at with the clock's local time. Returns the row after the change.
// No such quest, or any failure: "Failed to update quest[: cause]", nothing
// changed. Any thread; blocks on the database.
std::expected<QuestRow, std::string> update_quest(db::Pool& pool, const UpdateQuestRequest& request,
                                                  const Clock& clock);

}  // namespace repo
}  // namespace brimla
