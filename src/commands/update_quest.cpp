/*
 * Passes the request and clock to the repo update and shapes its result with quest_answer.
 */
#include "commands/update_quest.h"

#include "commands/answer.h"

namespace brimla::commands {

std::expected<Quest, std::string> update_quest(db::Pool& pool, const UpdateQuestRequest& request, const Clock& clock) {
  return quest_answer(repo::update_quest(pool, request, clock));
}

}  // namespace brimla::commands
