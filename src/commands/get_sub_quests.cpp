#include "commands/get_sub_quests.h"

#include "commands/with_sub_quests.h"
#include "repo/get_sub_quests.h"

namespace brimla::commands {

std::expected<std::vector<Quest>, std::string> get_sub_quests(db::Pool& pool, std::string_view quest_id) {
  auto list = repo::get_sub_quests(pool, quest_id);
  if (!list) return std::unexpected(list.error());
  return with_sub_quests(std::move(*list));
}

}  // namespace brimla::commands
