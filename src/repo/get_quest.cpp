/*
 * Looks one quest up by its id over a pooled connection and decodes the row, putting a failure at
 * any step under the same fetch message.
 */
#include "repo/get_quest.h"

#include "db/statement.h"
#include "repo/step_error.h"
#include "repo/step_messages.h"

namespace brimla::repo {

namespace {

constexpr std::string_view kSingleRead =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE id = $1 ;";

}  // namespace

std::expected<QuestRow, std::string> get_quest(db::Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  if (!connection) return step_error(kFetchQuestsFailed, connection.error());
  // Declared after the connection, so it is destroyed first, while the connection is still held.
  auto statement = db::Statement::prepare(*connection, kSingleRead);
  if (!statement) return step_error(kFetchQuestsFailed, statement.error());
  statement->bind(1, id);
  auto row = read_one_quest_row(*statement);
  if (!row) return step_error(kFetchQuestsFailed, row.error());
  return row;
}

}  // namespace brimla::repo
