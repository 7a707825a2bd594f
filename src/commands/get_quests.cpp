#include "commands/get_quests.h"

#include "commands/with_sub_quests.h"

namespace brimla::commands {

std::expected<std::vector<Quest>, std::string> get_quests(db::Pool& pool, const GetQuestsRequest& request,
                                                         const Clock& clock) {
  auto rows = repo::get_quests(pool, request, clock);
  if (!rows) return std::unexpected(rows.error());
  return with_sub_quests(pool, std::move(*rows));
}

}  // namespace brimla::commands
