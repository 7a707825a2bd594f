#pragma once
// Attaching to each listed quest its direct sub-quests, as both list reads answer.

#include <vector>

#include "entities/quest.h"
#include "repo/quest_list.h"

namespace brimla::commands {

// Makes a Quest of each listed row, in order, with `children` its direct
// sub-quests (each with hasChildren and children null; empty when none) and
// `hasChildren` whether there are any.
std::vector<Quest> with_sub_quests(repo::QuestList list);

}  // namespace brimla::commands
