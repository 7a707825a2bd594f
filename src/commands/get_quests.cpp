#include "commands/get_quests.h"

#include "commands/with_sub_quests.h"

namespace brimla::commands {

std::expected<std::vector<Quest>, std::string> get_quests(db::Pool& pool, const GetQuestsRequest& request,
                                                         const Clock& clock) {
  auto list = repo::get_quests(pool, request, clock);
  if (!list) return std::unexpected(list.error());
  return with_sub_quests(std::move(*list));
}

}  // namespace brimla::commands
