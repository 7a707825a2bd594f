/*
 * Turns a partial edit of a quest into one UPDATE and hands back the changed row. The from_json
 * functions decode the arguments and stop at the first bad field. update_quest_statement then
 * builds SQL whose placeholders depend on which fields are present, and update_quest binds the
 * values in that same order. Both branch on the same optionals, so a change to one needs the
 * matching change in the other.
 */
#include "repo/update_quest.h"

#include "db/statement.h"
#include "repo/json_fields.h"
#include "repo/step_error.h"
#include "repo/step_messages.h"

namespace brimla {

std::expected<UpdateQuestData, std::string> UpdateQuestData::from_json(const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto title = json_fields::optional_string(value, "title");
  if (!title) return std::unexpected(title.error());
  auto completed = json_fields::optional_bool(value, "completed");
  if (!completed) return std::unexpected(completed.error());
  return UpdateQuestData{.title = std::move(*title), .completed = *completed};
}

std::expected<UpdateQuestRequest, std::string> UpdateQuestRequest::from_json(const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto id = json_fields::required_string(value, "id");
  if (!id) return std::unexpected(id.error());
  auto data_object = json_fields::required_object(value, "data");
  if (!data_object) return std::unexpected(data_object.error());
  auto data = UpdateQuestData::from_json(**data_object);
  // The prefix places the nested reason, since the inner decoder does not know that it reads a
  // part of a larger object.
  if (!data) return std::unexpected("field `data`: " + data.error());
  return UpdateQuestRequest{.id = std::move(*id), .data = std::move(*data)};
}

namespace repo {

// With a title and completed = true this gives "UPDATE quests SET title = ?, completed = ?,
// completed_at = ? WHERE id = ?" and the RETURNING list. With neither field, only the id is bound.
std::string update_quest_statement(const UpdateQuestData& data) {
  std::string sql = "UPDATE quests";
  if (data.title) {
    sql += " SET title = ";
    sql += "?";
    sql += ",";
  } else {
    // Assigning the column to itself keeps the stored title and leaves a valid list for whichever
    // completion branch follows.
    sql += " SET title = title, ";
  }
  if (!data.completed) {
    sql += " completed = completed ";
  } else {
    sql += " completed = ";
    sql += "?";
    if (*data.completed) {
      sql += ", completed_at = ";
      sql += "?";
    } else {
      // Reopening clears the time in the SQL text itself, so this branch adds no placeholder.
      sql += ", completed_at = NULL ";
    }
  }
  sql += " WHERE id = ";
  sql += "?";
  sql += " RETURNING id, title, completed, created_at, completed_at, order_index, parent_id;";
  return sql;
}

std::expected<QuestRow, std::string> update_quest(db::Pool& pool, const UpdateQuestRequest& request,
                                                  const Clock& clock) {
  const UpdateQuestData& data = request.data;
  // Declared ahead of the statement, so the view bound below stays valid until the statement is
  // gone.
  std::string completed_at;
  if (data.completed.value_or(false)) completed_at = local_timestamp(clock());

  auto connection = pool.acquire();
  if (!connection) return step_error(kUpdateQuestFailed, connection.error());
  auto statement = db::Statement::prepare(*connection, update_quest_statement(data));
  if (!statement) return step_error(kUpdateQuestFailed, statement.error());
  // Advances only for fields that are present: a title with completed = false binds title 1, flag
  // 2, id 3.
  int index = 0;
  if (data.title) statement->bind(++index, std::string_view(*data.title));
  if (data.completed) {
    statement->bind(++index, std::int64_t{*data.completed ? 1 : 0});
    if (*data.completed) statement->bind(++index, std::string_view(completed_at));
  }
  statement->bind(++index, std::string_view(request.id));
  auto row = read_one_quest_row(*statement);
  if (!row) return step_error(kUpdateQuestFailed, row.error());
  return row;
}

}  // namespace repo
}  // namespace brimla
