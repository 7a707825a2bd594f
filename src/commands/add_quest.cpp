#include "commands/add_quest.h"

namespace brimla::commands {

std::expected<Quest, std::string> add_quest(db::Pool& pool, const AddQuestRequest& request, const Clock& clock) {
  auto row = repo::add_quest(pool, request, clock);
  if (!row) return std::unexpected(row.error());
  return Quest::from_row(std::move(*row));
}

}  // namespace brimla::commands
