/*
 * Hands the request to the repository and returns its result unchanged.
 */
#include "commands/delete_quest.h"

namespace brimla::commands {

std::expected<void, std::string> delete_quest(db::Pool& pool, const DeleteQuestRequest& request) {
  return repo::delete_quest(pool, request);
}

}  // namespace brimla::commands
