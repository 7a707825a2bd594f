#include "repo/delete_quest.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/statement.h"
#include "repo/json_fields.h"
#include "repo/step_error.h"
#include "repo/step_messages.h"

namespace brimla {

namespace {

constexpr std::string_view kFind = "SELECT 1 FROM quests WHERE id = $1";
constexpr std::string_view kLinks = "SELECT id, parent_id FROM quests WHERE parent_id IS NOT NULL";
constexpr std::string_view kDeleteAll = "DELETE FROM quests WHERE id IN (SELECT value FROM json_each($1))";

// The cascade would find each deleted row's children by a scan of the table
// (parent_id has no index) and stops at 1,000 levels. Instead the subtree is
// collected in one pass and deleted by primary key, in one transaction that
// holds the write lock from its start (so the subtree cannot change between the
// reading and the deleting), with the foreign-key actions off meanwhile. They
// are back on before the connection returns to the pool, or it is closed.
class SubtreeTransaction {
 public:
  static std::expected<SubtreeTransaction, std::string> begin(db::PooledConnection& connection) {
    if (auto off = db::exec(connection, "PRAGMA foreign_keys = OFF"); !off) return std::unexpected(off.error());
    SubtreeTransaction transaction(connection);
    if (auto started = db::exec(connection, "BEGIN IMMEDIATE"); !started) return std::unexpected(started.error());
    return transaction;
  }
  SubtreeTransaction(SubtreeTransaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  SubtreeTransaction(const SubtreeTransaction&) = delete;
  SubtreeTransaction& operator=(const SubtreeTransaction&) = delete;
  SubtreeTransaction& operator=(SubtreeTransaction&&) = delete;
  ~SubtreeTransaction() {
    if (!connection_) return;
    // The pragma does nothing inside a transaction: end it first.
    if (db::in_transaction(*connection_)) (void)db::exec(*connection_, "ROLLBACK");
    if (db::in_transaction(*connection_) || !db::exec(*connection_, "PRAGMA foreign_keys = ON"))
      connection_->discard();
  }

  std::expected<void, std::string> commit() { return db::exec(*connection_, "COMMIT"); }

 private:
  explicit SubtreeTransaction(db::PooledConnection& connection) : connection_(&connection) {}
  db::PooledConnection* connection_;
};

// `root` and every quest below it, as a JSON array of ids. One scan of the links.
std::expected<std::string, std::string> subtree(sqlite3* connection, const std::string& root) {
  auto links = db::Statement::prepare(connection, kLinks);
  if (!links) return std::unexpected(links.error());
  std::unordered_map<std::string, std::vector<std::string>> children;
  for (;;) {
    auto row = links->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    children[links->text(1)].push_back(links->text(0));
  }
  nlohmann::json ids = nlohmann::json::array();
  std::unordered_set<std::string> seen{root};
  std::deque<std::string> open{root};
  while (!open.empty()) {
    std::string id = std::move(open.front());
    open.pop_front();
    if (auto below = children.find(id); below != children.end())
      for (std::string& child : below->second)
        if (seen.insert(child).second) open.push_back(std::move(child));
    ids.push_back(std::move(id));
  }
  return ids.dump();
}

}  // namespace

std::expected<DeleteQuestRequest, std::string> DeleteQuestRequest::from_json(const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto id = json_fields::required_string(value, "id");
  if (!id) return std::unexpected(id.error());
  return DeleteQuestRequest{.id = std::move(*id)};
}

namespace repo {

std::expected<void, std::string> delete_quest(db::Pool& pool, const DeleteQuestRequest& request) {
  auto connection = pool.acquire();
  if (!connection) return step_error(kDeleteQuestFailed, connection.error());
  auto transaction = SubtreeTransaction::begin(*connection);
  if (!transaction) return step_error(kDeleteQuestFailed, transaction.error());

  {
    auto find = db::Statement::prepare(*connection, kFind);
    if (!find) return step_error(kDeleteQuestFailed, find.error());
    find->bind(1, std::string_view(request.id));
    auto found = find->step();
    if (!found) return step_error(kDeleteQuestFailed, found.error());
    if (!*found) return {};  // nothing to delete
  }

  auto ids = subtree(*connection, request.id);
  if (!ids) return step_error(kDeleteQuestFailed, ids.error());
  auto remove = db::Statement::prepare(*connection, kDeleteAll);
  if (!remove) return step_error(kDeleteQuestFailed, remove.error());
  remove->bind(1, *ids);
  if (auto done = remove->run(); !done) return step_error(kDeleteQuestFailed, done.error());
  if (auto committed = transaction->commit(); !committed) return step_error(kDeleteQuestFailed, committed.error());
  return {};
}

}  // namespace repo
}  // namespace brimla
