/*
 * Hands the id to the repo read and lets list_answer turn its result into the answer.
 */
#include "commands/get_sub_quests.h"

#include "commands/answer.h"
#include "repo/get_sub_quests.h"

namespace brimla::commands {

std::expected<std::vector<Quest>, std::string> get_sub_quests(db::Pool& pool, std::string_view quest_id) {
  return list_answer(repo::get_sub_quests(pool, quest_id));
}

}  // namespace brimla::commands
