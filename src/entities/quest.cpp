/*
 * Builds quests from database rows and turns quests into JSON. The two encode overloads call each
 * other: a quest encodes its children as a list and a list encodes each of its quests, so a whole
 * tree is walked recursively. Texts are moved out on the way, so a quest given to encode must not
 * be read afterwards; to_json copies its argument first to leave the caller's quest intact.
 */
#include "entities/quest.h"

namespace brimla {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json or_null(std::optional<T>&& value) {
  return value ? Json(std::move(*value)) : Json(nullptr);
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

void to_json(Json& json, const Quest& quest) { json = encode(Quest(quest)); }

Json encode(Quest&& quest) {
  Json json(Json::value_t::object);
  // Appended without ordered_map's duplicate look-up: the nine keys are distinct.
  // Long lists hold tens of thousands of these, so this matters.
  auto& members = static_cast<Json::object_t::Container&>(json.get_ref<Json::object_t&>());
  // Must keep pace with the keys appended below, or the member vector reallocates midway.
  members.reserve(9);
  members.emplace_back("id", std::move(quest.id));
  members.emplace_back("title", std::move(quest.title));
  members.emplace_back("completed", quest.completed);
  members.emplace_back("createdAt", std::move(quest.created_at));
  members.emplace_back("completedAt", or_null(std::move(quest.completed_at)));
  members.emplace_back("orderIndex", quest.order_index);
  members.emplace_back("parentId", or_null(std::move(quest.parent_id)));
  members.emplace_back("hasChildren", or_null(std::move(quest.has_children)));
  // An empty list of children encodes as [], which stays distinct from null.
  members.emplace_back("children", quest.children ? encode(std::move(*quest.children)) : Json(nullptr));
  return json;
}

Json encode(std::vector<Quest>&& quests) {
  Json json(Json::value_t::array);
  auto& items = json.get_ref<Json::array_t&>();
  items.reserve(quests.size());
  for (Quest& quest : quests) items.push_back(encode(std::move(quest)));
  quests.clear();
  return json;
}

}  // namespace brimla
