#pragma once
// Deleting a quest with everything below it, in one pass and one transaction.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "db/pool.h"

namespace brimla {

struct DeleteQuestRequest {
  std::string id;

  // Decodes the argument object; the error is the reason.
  static std::expected<DeleteQuestRequest, std::string> from_json(const nlohmann::ordered_json& value);
};

namespace repo {

// Deletes the quest and its sub-quests at every depth, in one transaction, at
// about the cost of one pass over the table; the outcome is the cascade's. An
// unknown id is no error. Fails with "Failed to delete quest[: cause]", then
// nothing was removed. Any thread; blocks.
std::expected<void, std::string> delete_quest(db::Pool& pool, const DeleteQuestRequest& request);

}  // namespace repo
}  // namespace brimla
