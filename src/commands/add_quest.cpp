/*
 * Runs the repository's insert and turns the stored row, or its error, into the answer.
 */
#include "commands/add_quest.h"

#include "commands/answer.h"

namespace brimla::commands {

std::expected<Quest, std::string> add_quest(db::Pool& pool, const AddQuestRequest& request, const Clock& clock) {
  return quest_answer(repo::add_quest(pool, request, clock));
}

}  // namespace brimla::commands
