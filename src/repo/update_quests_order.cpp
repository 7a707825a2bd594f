/*
 * Stores a manual order by writing each id's array position into order_index, inside one
 * transaction on a single connection. The request is decoded first, then the loop runs one UPDATE
 * per id. An early return leaves before the commit, so the transaction object goes out of scope
 * uncommitted.
 */
#include "repo/update_quests_order.h"

#include "db/statement.h"
#include "repo/json_fields.h"
#include "repo/step_error.h"
#include "repo/step_messages.h"

namespace brimla {

namespace {

constexpr std::string_view kPositionUpdate = "UPDATE quests SET order_index = $1 WHERE id = $2;";

}  // namespace

std::expected<UpdateQuestsOrderRequest, std::string> UpdateQuestsOrderRequest::from_json(
    const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto ids = json_fields::required_string_array(value, "ids");
  if (!ids) return std::unexpected(ids.error());
  return UpdateQuestsOrderRequest{.ids = std::move(*ids)};
}

namespace repo {

std::expected<void, std::string> update_quests_order(db::Pool& pool, const UpdateQuestsOrderRequest& request) {
  auto connection = pool.acquire();
  if (!connection) return step_error(kBeginTransactionFailed, connection.error());
  // Declared after the connection and so destroyed before it, while the connection is still held.
  auto transaction = db::Transaction::begin(*connection);
  if (!transaction) return step_error(kBeginTransactionFailed, transaction.error());

  // The ids a, b, a write 0, 1 and 2, which leaves b at 1 and a at 2.
  std::int64_t position = 0;
  for (const std::string& id : request.ids) {
    // A new statement for each id, so no binding or result carries over from the one before.
    auto statement = db::Statement::prepare(*connection, kPositionUpdate);
    if (!statement) return step_error(kUpdatePositionFailed, statement.error());
    statement->bind(1, position).bind(2, std::string_view(id));
    if (auto done = statement->run(); !done) return step_error(kUpdatePositionFailed, done.error());
    ++position;
  }

  if (auto committed = transaction->commit(); !committed) return step_error(kCommitFailed, committed.error());
  return {};
}

}  // namespace repo
}  // namespace brimla
