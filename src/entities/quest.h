#pragma once
// The quest as every quest command answers it: nine keys, always all present,
// in a fixed order, absent values as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/quest_row.h"

namespace brimla {

struct Quest {
  std::string id;
  std::string title;
  bool completed = false;
  std::string created_at;
  std::optional<std::string> completed_at;
  std::int64_t order_index = 0;
  std::optional<std::string> parent_id;
  std::optional<bool> has_children;            // null where the command does not look
  std::optional<std::vector<Quest>> children;  // likewise

  // Field by field from its row; completed is true for any non-zero integer;
  // has_children and children stay null. Never fails.
  static Quest from_row(QuestRow row);

  bool operator==(const Quest&) const = default;
};

// The wire form: "id", "title", "completed", "createdAt", "completedAt",
// "orderIndex", "parentId", "hasChildren", "children", in this order, nulls written.
void to_json(nlohmann::ordered_json& json, const Quest& quest);

// The same wire form, consuming the quests: their texts move into the JSON.
nlohmann::ordered_json encode(Quest&& quest);
nlohmann::ordered_json encode(std::vector<Quest>&& quests);

}  // namespace brimla
