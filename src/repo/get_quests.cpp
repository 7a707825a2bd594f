#include "repo/get_quests.h"

#include "db/statement.h"
#include "repo/json_fields.h"
#include "repo/step_error.h"

namespace brimla {

namespace {

constexpr std::string_view kTodayHead =
    "WITH computed_quests AS ( SELECT quests.id, quests.title, quests.created_at, quests.order_index, "
    "quests.parent_id, CASE WHEN COUNT(subquests.id) > 0 THEN MIN(subquests.completed) ELSE quests.completed END "
    "AS completed, CASE WHEN COUNT(subquests.id) > 0 AND MIN(subquests.completed) = 1 THEN "
    "MAX(subquests.completed_at) ELSE quests.completed_at END AS completed_at FROM quests LEFT JOIN quests AS "
    "subquests ON subquests.parent_id = quests.id GROUP BY quests.id ) SELECT id, title, created_at, completed, "
    "completed_at, order_index, parent_id FROM computed_quests WHERE";

constexpr std::string_view kAnotherDay =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE "
    "Date(completed_at) = DATE($1) AND parent_id IS NULL ORDER BY order_index, created_at DESC";

struct FilterPiece {
  std::string_view filter;
  std::string_view piece;
};

constexpr FilterPiece kFilterPieces[] = {
    {"pending", " AND completed = 0"},
    {"completed", " AND completed = 1"},
};

}  // namespace

std::expected<GetQuestsRequest, std::string> GetQuestsRequest::from_json(const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto date = json_fields::optional_string(value, "date");
  if (!date) return std::unexpected(date.error());
  auto filter = json_fields::required_string(value, "filter");
  if (!filter) return std::unexpected(filter.error());
  return GetQuestsRequest{.date = std::move(*date), .filter = std::move(*filter)};
}

namespace repo {

std::string today_statement(std::string_view filter) {
  std::string sql(kTodayHead);
  sql += " parent_id IS NULL";
  sql += " AND (";
  sql += "DATE(completed_at) = DATE(";
  sql += "?";
  sql += ")";
  sql += " OR (completed_at IS NULL AND DATE(created_at) <= DATE(";
  sql += "?";
  sql += "))";
  sql += ")";
  for (const FilterPiece& entry : kFilterPieces)
    if (entry.filter == filter) sql += entry.piece;
  sql += " ORDER BY order_index, created_at DESC;";
  return sql;
}

std::expected<std::vector<QuestRow>, std::string> get_quests(db::Pool& pool, const GetQuestsRequest& request,
                                                            const Clock& clock) {
  const std::string today = local_day(clock());
  const std::string& day = request.date ? *request.date : today;
  const bool is_today = day == today;

  auto connection = pool.acquire();
  if (!connection) return step_error(kFetchQuestsFailed, connection.error());
  auto statement = is_today ? db::Statement::prepare(*connection, today_statement(request.filter))
                            : db::Statement::prepare(*connection, kAnotherDay);
  if (!statement) return step_error(kFetchQuestsFailed, statement.error());
  statement->bind(1, std::string_view(day));
  if (is_today) statement->bind(2, std::string_view(day));
  auto rows = read_quest_rows(*statement);
  if (!rows) return step_error(kFetchQuestsFailed, rows.error());
  return std::move(*rows);
}

}  // namespace repo
}  // namespace brimla
