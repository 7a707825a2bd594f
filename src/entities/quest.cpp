#include "entities/quest.h"

namespace brimla {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Quest Quest::from_row(QuestRow row) {
  return Quest{
      .id = std::move(row.id),
      .title = std::move(row.title),
      .completed = row.completed != 0,
      .created_at = std::move(row.created_at),
      .completed_at = std::move(row.completed_at),
      .order_index = row.order_index,
      .parent_id = std::move(row.parent_id),
      .has_children = std::nullopt,
      .children = std::nullopt,
  };
}

void to_json(nlohmann::ordered_json& json, const Quest& quest) {
  json = nlohmann::ordered_json::object();
  json.emplace("id", quest.id);
  json.emplace("title", quest.title);
  json.emplace("completed", quest.completed);
  json.emplace("createdAt", quest.created_at);
  json.emplace("completedAt", or_null(quest.completed_at));
  json.emplace("orderIndex", quest.order_index);
  json.emplace("parentId", or_null(quest.parent_id));
  json.emplace("hasChildren", or_null(quest.has_children));
  if (quest.children) {
    auto children = nlohmann::ordered_json::array();
    children.get_ref<nlohmann::ordered_json::array_t&>().reserve(quest.children->size());
    for (const Quest& child : *quest.children) children.push_back(child);
    json.emplace("children", std::move(children));
  } else {
    json.emplace("children", nullptr);
  }
}

}  // namespace brimla
