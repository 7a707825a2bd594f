/*
 * Turns listed rows into quests, moving the row data out of `list`. children[i] belongs to
 * rows[i], so `children` needs an entry, even an empty one, for each row.
 */
#include "commands/with_sub_quests.h"

namespace brimla::commands {

std::vector<Quest> with_sub_quests(repo::QuestList list) {
  std::vector<Quest> quests;
  quests.reserve(list.rows.size());
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    std::vector<Quest> children;
    children.reserve(list.children[i].size());
    for (QuestRow& child : list.children[i]) children.push_back(Quest::from_row(std::move(child)));
    Quest quest = Quest::from_row(std::move(list.rows[i]));
    // Read before the next line moves `children` away.
    quest.has_children = !children.empty();
    quest.children = std::move(children);
    quests.push_back(std::move(quest));
  }
  return quests;
}

}  // namespace brimla::commands
