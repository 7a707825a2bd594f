#pragma once
// The quest fields that sync carries between brimla.sqlite and a CalDAV server,
// in the quest service's own forms (local-time texts, ids as opaque text).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brimla::sync {

struct QuestFields {
  std::string title;
  bool completed = false;
  std::optional<std::string> completed_at;  // "%Y-%m-%d %H:%M:%S", local time
  std::string created_at;                   // same form
  std::optional<std::string> parent_id;
  std::int64_t order_index = 0;

  bool operator==(const QuestFields&) const = default;
};

// Fields with their quest id, as a row of the quests table holds them.
struct QuestRecord {
  std::string id;
  QuestFields fields;

  bool operator==(const QuestRecord&) const = default;
};

// Compact JSON of the fields (for sync.sqlite), and back; nullopt for anything
// that is not such an object.
nlohmann::json fields_to_json(const QuestFields& fields);
std::optional<QuestFields> fields_from_json(const nlohmann::json& value);

}  // namespace brimla::sync
