/*
 * Feeds the repo layer's lookup into quest_answer, which yields the quest or the error text.
 */
#include "commands/get_quest.h"

#include "commands/answer.h"
#include "repo/get_quest.h"

namespace brimla::commands {

std::expected<Quest, std::string> get_quest(db::Pool& pool, std::string_view id) {
  return quest_answer(repo::get_quest(pool, id));
}

}  // namespace brimla::commands
