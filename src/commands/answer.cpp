/*
 * Converts repository rows into the quests that commands answer with, moving the strings out of
 * the rows.
 */
#include "commands/answer.h"

namespace brimla::commands {

std::expected<Quest, std::string> quest_answer(std::expected<QuestRow, std::string> row) {
  if (!row) return std::unexpected(std::move(row.error()));
  return Quest::from_row(std::move(*row));
}

std::expected<std::vector<Quest>, std::string> list_answer(std::expected<repo::QuestList, std::string> list) {
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<Quest> quests;
  quests.reserve(list->rows.size());
  // The two vectors run in parallel: children[i] holds the sub-quests of rows[i], so both must
  // have the same length.
  for (std::size_t i = 0; i < list->rows.size(); ++i) {
    std::vector<Quest> children;
    children.reserve(list->children[i].size());
    for (QuestRow& child : list->children[i]) children.push_back(Quest::from_row(std::move(child)));
    Quest quest = Quest::from_row(std::move(list->rows[i]));
    // Must be read before the next line moves the vector away.
    quest.has_children = !children.empty();
    quest.children = std::move(children);
    quests.push_back(std::move(quest));
  }
  return quests;
}

}  // namespace brimla::commands
