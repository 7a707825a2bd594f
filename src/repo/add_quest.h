#pragma once
// Creating a quest: the insert and, under a parent, the reopening of that parent,
// in one transaction.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "models/quest_row.h"
#include "repo/clock.h"

namespace brimla {

struct AddQuestRequest {
  std::string title;                     // stored exactly as given
  std::optional<std::string> parent_id;  // absent or null: a top-level quest

  // Decodes the argument object; the error is the reason.
  static std::expected<AddQuestRequest, std::string> from_json(const nlohmann::ordered_json& value);
};

namespace repo {

// Inserts the quest with a new UUIDv7 id and created_at = now (local time),
// reopens its parent, commits; returns the stored row. Any failure rolls both
// back and fails with the step's message + ": " + cause. Any thread; blocks.
std::expected<QuestRow, std::string> add_quest(db::Pool& pool, const AddQuestRequest& request, const Clock& clock);

}  // namespace repo
}  // namespace brimla
