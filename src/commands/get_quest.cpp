#include "commands/get_quest.h"

#include "db/statement.h"
#include "repo/get_quests.h"
#include "repo/step_error.h"

namespace brimla::commands {

namespace {

constexpr std::string_view kSingleRead =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE id = $1 ;";

}  // namespace

std::expected<Quest, std::string> get_quest(db::Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  if (!connection) return step_error(kFetchQuestsFailed, connection.error());
  auto statement = db::Statement::prepare(*connection, kSingleRead);
  if (!statement) return step_error(kFetchQuestsFailed, statement.error());
  statement->bind(1, id);
  auto row = read_one_quest_row(*statement);
  if (!row) return step_error(kFetchQuestsFailed, row.error());
  return Quest::from_row(std::move(*row));
}

}  // namespace brimla::commands
