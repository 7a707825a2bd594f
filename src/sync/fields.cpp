/*
 * Turns quest fields into a JSON object and back, so that a value written by the first function
 * reads back equal through the second.
 */
#include "sync/fields.h"

namespace brimla::sync {

nlohmann::json fields_to_json(const QuestFields& fields) {
  nlohmann::json value = {
      {"title", fields.title},
      {"completed", fields.completed},
      {"created_at", fields.created_at},
      {"order_index", fields.order_index},
  };
  // An unset optional leaves its key out instead of writing null; the reader takes the missing key
  // as unset.
  if (fields.completed_at) value["completed_at"] = *fields.completed_at;
  if (fields.parent_id) value["parent_id"] = *fields.parent_id;
  return value;
}

std::optional<QuestFields> fields_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  // Points into `value`, so nothing is copied until every check has passed; null for a missing key
  // or a non-string.
  const auto text = [&](const char* key) -> const nlohmann::json* {
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? &*found : nullptr;
  };
  auto title = text("title");
  auto created_at = text("created_at");
  auto completed = value.find("completed");
  auto order_index = value.find("order_index");
  // One bad required field rejects the whole object: an order_index of 2.0 fails, being a float.
  if (!title || !created_at || completed == value.end() || !completed->is_boolean() || order_index == value.end() ||
      !order_index->is_number_integer())
    return std::nullopt;
  QuestFields fields;
  fields.title = title->get<std::string>();
  fields.completed = completed->get<bool>();
  fields.created_at = created_at->get<std::string>();
  fields.order_index = order_index->get<std::int64_t>();
  // A completed_at or parent_id of another type, such as null, reads as unset and does not reject
  // the object.
  if (auto at = text("completed_at")) fields.completed_at = at->get<std::string>();
  if (auto parent = text("parent_id")) fields.parent_id = parent->get<std::string>();
  return fields;
}

}  // namespace brimla::sync
