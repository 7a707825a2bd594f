#include "commands/update_quest.h"

namespace brimla::commands {

std::expected<Quest, std::string> update_quest(db::Pool& pool, const UpdateQuestRequest& request, const Clock& clock) {
  auto row = repo::update_quest(pool, request, clock);
  if (!row) return std::unexpected(row.error());
  return Quest::from_row(std::move(*row));
}

}  // namespace brimla::commands
