#pragma once
// Building a command's answer from what the repository returned; a failure
// passes through unchanged.

#include <expected>
#include <string>
#include <vector>

#include "entities/quest.h"
#include "models/quest_row.h"
#include "repo/quest_list.h"

namespace brimla::commands {

// One quest: the row as a Quest, hasChildren and children null.
std::expected<Quest, std::string> quest_answer(std::expected<QuestRow, std::string> row);

// A list: a Quest of each listed row, in order, with `children` its direct
// sub-quests (each with hasChildren and children null; empty when none) and
// `hasChildren` whether there are any.
std::expected<std::vector<Quest>, std::string> list_answer(std::expected<repo::QuestList, std::string> list);

}  // namespace brimla::commands
