#include "repo/get_sub_quests.h"

#include <algorithm>
#include <unordered_map>

#include "db/statement.h"
#include "repo/step_error.h"

namespace brimla::repo {

namespace {

constexpr std::string_view kSubQuestRead =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE parent_id IS $1 "
    "ORDER BY order_index, created_at DESC";

// The rows of kSubQuestRead for every parent in a JSON array of ids, in one
// pass over the table (parent_id has no index, so a read per parent would scan
// the table once per listed quest). Sorting happens per parent afterwards:
// groups are small, and SQLite's sorter would cost more than the scan.
constexpr std::string_view kSubQuestsOfRead =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE parent_id IN "
    "(SELECT value FROM json_each($1))";

// The sub-quest order: order_index ascending, then the newer created_at first
// (text compared byte for byte, as SQLite's BINARY collation does).
bool in_sub_quest_order(const QuestRow& a, const QuestRow& b) {
  if (a.order_index != b.order_index) return a.order_index < b.order_index;
  return a.created_at > b.created_at;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0f]);
    } else {
      out.push_back(c);  // other bytes pass through unchanged, so the id matches as stored
    }
  }
  out.push_back('"');
}

}  // namespace

std::expected<std::vector<QuestRow>, std::string> get_sub_quests(db::Pool& pool, std::string_view parent_id) {
  auto connection = pool.acquire();
  if (!connection) return step_error(kFetchSubQuestsFailed, connection.error());
  auto statement = db::Statement::prepare(*connection, kSubQuestRead);
  if (!statement) return step_error(kFetchSubQuestsFailed, statement.error());
  statement->bind(1, parent_id);
  auto rows = read_quest_rows(*statement);
  if (!rows) return step_error(kFetchSubQuestsFailed, rows.error());
  return std::move(*rows);
}

std::expected<std::vector<std::vector<QuestRow>>, std::string> get_sub_quests_of(db::Pool& pool,
                                                                               const std::vector<QuestRow>& parents) {
  std::vector<std::vector<QuestRow>> groups(parents.size());
  if (parents.empty()) return groups;

  std::unordered_map<std::string_view, std::size_t> slot;
  slot.reserve(parents.size());
  std::string ids = "[";
  for (std::size_t i = 0; i < parents.size(); ++i) {
    slot.try_emplace(parents[i].id, i);
    if (i > 0) ids.push_back(',');
    append_json_string(ids, parents[i].id);
  }
  ids.push_back(']');

  auto connection = pool.acquire();
  if (!connection) return step_error(kFetchSubQuestsFailed, connection.error());
  auto statement = db::Statement::prepare(*connection, kSubQuestsOfRead);
  if (!statement) return step_error(kFetchSubQuestsFailed, statement.error());
  statement->bind(1, std::string_view(ids));
  auto reader = QuestRowReader::of(*statement);
  if (!reader) return step_error(kFetchSubQuestsFailed, reader.error());
  // Rows go straight to their parent's group: no list of all of them in between.
  for (;;) {
    auto ready = statement->step();
    if (!ready) return step_error(kFetchSubQuestsFailed, ready.error());
    if (!*ready) break;
    auto row = reader->read(*statement);
    if (!row) return step_error(kFetchSubQuestsFailed, row.error());
    if (!row->parent_id) continue;
    auto found = slot.find(*row->parent_id);
    if (found == slot.end()) continue;
    auto& group = groups[found->second];
    if (group.empty()) group.reserve(4);
    group.push_back(std::move(*row));
  }
  for (auto& group : groups) std::stable_sort(group.begin(), group.end(), in_sub_quest_order);
  return groups;
}

}  // namespace brimla::repo
