/*
 * Parses a request for a new quest and stores it in one transaction, reopening the parent if one
 * is named. The id and timestamp are made before a connection is taken, so a failure there touches
 * no database. Each later step returns early on failure, paired with a message naming the step,
 * and the new row is handed out only after the commit succeeds.
 */
#include "repo/add_quest.h"

#include "db/statement.h"
#include "repo/json_fields.h"
#include "repo/quest_id.h"
#include "repo/step_error.h"
#include "repo/step_messages.h"

namespace brimla {

namespace {

// RETURNING must list all seven columns that QuestRowReader looks up by name. completed_at and
// order_index are not supplied here, so their values come back from the table itself.
constexpr std::string_view kInsert =
    "INSERT INTO quests (id, title, completed, created_at, parent_id) VALUES ($1, $2, $3, $4, $5) RETURNING id, "
    "title, completed, created_at, completed_at, order_index, parent_id";

constexpr std::string_view kReopenParent = "UPDATE quests SET completed = 0, completed_at = NULL WHERE id = $1;";

}  // namespace

std::expected<AddQuestRequest, std::string> AddQuestRequest::from_json(const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto title = json_fields::required_string(value, "title");
  if (!title) return std::unexpected(title.error());
  // Two layers: the outer one carries a parse error, the inner optional says whether a parent was
  // given.
  auto parent_id = json_fields::optional_string(value, "parent_id");
  if (!parent_id) return std::unexpected(parent_id.error());
  return AddQuestRequest{.title = std::move(*title), .parent_id = std::move(*parent_id)};
}

namespace repo {

std::expected<QuestRow, std::string> add_quest(db::Pool& pool, const AddQuestRequest& request, const Clock& clock) {
  // One clock reading feeds both the id and created_at, so the two cannot disagree.
  const auto now = clock();
  auto id = new_quest_id(now);
  if (!id) return step_error(kCreateQuestFailed, id.error());
  const std::string created_at = local_timestamp(now);

  auto connection = pool.acquire();
  if (!connection) return step_error(kBeginTransactionFailed, connection.error());
  auto transaction = db::Transaction::begin(*connection);
  if (!transaction) return step_error(kBeginTransactionFailed, transaction.error());

  std::expected<QuestRow, std::string> row;
  {
    // The block ends the insert statement's life before the parent update and the commit.
    auto insert = db::Statement::prepare(*connection, kInsert);
    if (!insert) return step_error(kCreateQuestFailed, insert.error());
    insert->bind(1, std::string_view(*id))
        .bind(2, std::string_view(request.title))
        .bind(3, std::int64_t{0})
        .bind(4, std::string_view(created_at))
        .bind(5, request.parent_id);
    row = read_one_quest_row(*insert);
    if (!row) return step_error(kCreateQuestFailed, row.error());
  }

  // A parent that gains an unfinished child can no longer count as completed, so its flag and
  // completion time are cleared together.
  if (request.parent_id) {
    auto reopen = db::Statement::prepare(*connection, kReopenParent);
    if (!reopen) return step_error(kUpdateParentFailed, reopen.error());
    reopen->bind(1, std::string_view(*request.parent_id));
    if (auto done = reopen->run(); !done) return step_error(kUpdateParentFailed, done.error());
  }

  if (auto committed = transaction->commit(); !committed) return step_error(kCommitFailed, committed.error());
  return row;
}

}  // namespace repo
}  // namespace brimla
