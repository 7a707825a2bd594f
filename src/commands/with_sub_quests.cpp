#include "commands/with_sub_quests.h"

#include "repo/get_sub_quests.h"

namespace brimla::commands {

std::expected<std::vector<Quest>, std::string> with_sub_quests(db::Pool& pool, std::vector<QuestRow> rows) {
  auto groups = repo::get_sub_quests_of(pool, rows);
  if (!groups) return std::unexpected(groups.error());
  std::vector<Quest> quests;
  quests.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<Quest> children;
    children.reserve((*groups)[i].size());
    for (QuestRow& child : (*groups)[i]) children.push_back(Quest::from_row(std::move(child)));
    Quest quest = Quest::from_row(std::move(rows[i]));
    quest.has_children = !children.empty();
    quest.children = std::move(children);
    quests.push_back(std::move(quest));
  }
  return quests;
}

}  // namespace brimla::commands
