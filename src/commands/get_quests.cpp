/*
 * Chains the repo read into list_answer; the caller's clock goes down unchanged, so a fixed clock
 * fixes "now".
 */
#include "commands/get_quests.h"

#include "commands/answer.h"

namespace brimla::commands {

std::expected<std::vector<Quest>, std::string> get_quests(db::Pool& pool, const GetQuestsRequest& request,
                                                         const Clock& clock) {
  return list_answer(repo::get_quests(pool, request, clock));
}

}  // namespace brimla::commands
