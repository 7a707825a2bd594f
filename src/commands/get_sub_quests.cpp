#include "commands/get_sub_quests.h"

#include "commands/with_sub_quests.h"
#include "repo/get_sub_quests.h"

namespace brimla::commands {

std::expected<std::vector<Quest>, std::string> get_sub_quests(db::Pool& pool, std::string_view quest_id) {
  auto rows = repo::get_sub_quests(pool, quest_id);
  if (!rows) return std::unexpected(rows.error());
  return with_sub_quests(pool, std::move(*rows));
}

}  // namespace brimla::commands
