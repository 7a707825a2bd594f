#include "repo/quest_list.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "db/statement.h"
#include "repo/step_error.h"
#include "repo/step_messages.h"

namespace brimla::repo {

namespace {

constexpr int kParentId = 7, kOwn = 8, kOnDay = 9, kByDay = 10;

// The candidates (own = 1) by their primary key, then the sub-quests of
// candidates in one scan.
std::string list_sql(const ListShape& shape) {
  const std::string columns = "rowid, id, title, completed, created_at, completed_at, order_index, parent_id, ";
  const std::string on_day(shape.on_day);
  return std::string(shape.candidates) + " SELECT " + columns + "1 AS own, " + on_day + " AS on_day, " +
         std::string(shape.by_day) + " AS by_day FROM quests WHERE id IN candidates UNION ALL SELECT " + columns +
         "0, " + on_day + ", 0 FROM quests WHERE parent_id IN candidates";
}

bool flag(const db::Statement& statement, int column) {
  return statement.type(column) == db::StorageClass::integer && statement.integer(column) != 0;
}

// The sub-quest order: order_index ascending, then the newer created_at first
// (text compared byte for byte, as SQLite's BINARY collation does).
bool in_list_order(const QuestRow& a, const QuestRow& b) {
  if (a.order_index != b.order_index) return a.order_index < b.order_index;
  return a.created_at > b.created_at;
}

struct Child {
  QuestRow row;
  bool on_day;
};

// A candidate of the list: its row, where it stands in the table, and its sub-quests.
struct Slot {
  QuestRow row;
  std::int64_t seq;
  bool on_day;
  bool by_day;
  std::vector<Child> children;
};

// A listed row of today's list with its values rolled up from its sub-quests:
// with any sub-quest, completed is the least of theirs, and when that is 1
// completed_at is the greatest of theirs (NULLs aside). Nullopt when the
// rolled-up values do not put it on the day's list.
std::optional<QuestRow> rolled_up(Slot& slot) {
  QuestRow row = std::move(slot.row);
  bool on_day = slot.on_day;
  if (!slot.children.empty()) {
    std::int64_t least = slot.children.front().row.completed;
    for (const Child& child : slot.children) least = std::min(least, child.row.completed);
    row.completed = least;
    if (least == 1) {
      const Child* latest = nullptr;
      for (const Child& child : slot.children)
        if (child.row.completed_at && (!latest || *child.row.completed_at > *latest->row.completed_at))
          latest = &child;
      row.completed_at = latest ? latest->row.completed_at : std::nullopt;
      on_day = latest && latest->on_day;
    }
  }
  if (on_day || (!row.completed_at && slot.by_day)) return row;
  return std::nullopt;
}

}  // namespace

std::expected<QuestList, std::string> read_quest_list(db::Pool& pool, const ListShape& shape, std::string_view key) {
  auto connection = pool.acquire();
  if (!connection) return step_error(shape.failure, connection.error());
  auto statement = db::Statement::prepare(*connection, list_sql(shape));
  if (!statement) return step_error(shape.failure, statement.error());
  statement->bind(1, key);
  auto reader = QuestRowReader::of(*statement);
  if (!reader) return step_error(shape.failure, reader.error());

  // Candidates come in the order of the primary key and their sub-quests in the
  // table's; each sub-quest waits until every candidate is known.
  std::vector<Slot> slots;
  std::vector<std::pair<std::string, Child>> children;  // by parent id
  for (;;) {
    auto ready = statement->step();
    if (!ready) return step_error(shape.failure, ready.error());
    if (!*ready) break;
    const bool own = flag(*statement, kOwn);
    // Ids are text: a parent of another class names no quest.
    if (!own && statement->type(kParentId) != db::StorageClass::text) continue;
    auto row = reader->read(*statement);
    if (!row) return step_error(own ? shape.failure : kFetchSubQuestsFailed, row.error());
    if (own) {
      slots.push_back({std::move(*row), statement->integer(0), flag(*statement, kOnDay), flag(*statement, kByDay), {}});
    } else {
      std::string parent(statement->text_view(kParentId));
      children.push_back({std::move(parent), {std::move(*row), flag(*statement, kOnDay)}});
    }
  }
  std::ranges::sort(slots, {}, &Slot::seq);  // the table's order
  std::unordered_map<std::string_view, Slot*> by_id;
  by_id.reserve(slots.size());
  for (Slot& slot : slots) by_id.emplace(slot.row.id, &slot);
  for (auto& [parent, child] : children)
    if (auto found = by_id.find(parent); found != by_id.end()) found->second->children.push_back(std::move(child));

  struct Listed {
    QuestRow row;
    std::vector<Child>* children;
  };
  std::vector<Listed> listed;
  for (Slot& slot : slots) {
    if (!shape.roll_up) {
      listed.push_back({std::move(slot.row), &slot.children});
    } else if (auto row = rolled_up(slot); row && (!shape.completed || row->completed == *shape.completed)) {
      listed.push_back({std::move(*row), &slot.children});
    }
  }
  if (shape.ties_by_id) {
    std::ranges::sort(listed, [](const Listed& a, const Listed& b) {
      if (a.row.order_index != b.row.order_index) return a.row.order_index < b.row.order_index;
      if (a.row.created_at != b.row.created_at) return a.row.created_at > b.row.created_at;
      return a.row.id < b.row.id;
    });
  } else {
    std::ranges::stable_sort(listed, in_list_order, &Listed::row);
  }

  QuestList list;
  list.rows.reserve(listed.size());
  list.children.reserve(listed.size());
  for (Listed& entry : listed) {
    std::vector<QuestRow> kids;
    kids.reserve(entry.children->size());
    for (Child& child : *entry.children) kids.push_back(std::move(child.row));
    std::ranges::stable_sort(kids, in_list_order);
    list.rows.push_back(std::move(entry.row));
    list.children.push_back(std::move(kids));
  }
  return list;
}

}  // namespace brimla::repo
