#include "commands/delete_quest.h"

#include "db/statement.h"
#include "repo/json_fields.h"
#include "repo/step_error.h"

namespace brimla {

namespace {

constexpr std::string_view kDelete = "DELETE FROM quests WHERE id = $1";

}  // namespace

std::expected<DeleteQuestRequest, std::string> DeleteQuestRequest::from_json(const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto id = json_fields::required_string(value, "id");
  if (!id) return std::unexpected(id.error());
  return DeleteQuestRequest{.id = std::move(*id)};
}

namespace commands {

std::expected<void, std::string> delete_quest(db::Pool& pool, const DeleteQuestRequest& request) {
  auto connection = pool.acquire();
  if (!connection) return step_error(kDeleteQuestFailed, connection.error());
  auto statement = db::Statement::prepare(*connection, kDelete);
  if (!statement) return step_error(kDeleteQuestFailed, statement.error());
  statement->bind(1, std::string_view(request.id));
  if (auto done = statement->run(); !done) return step_error(kDeleteQuestFailed, done.error());
  return {};
}

}  // namespace commands
}  // namespace brimla
