#include "repo/quest_list.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/statement.h"
#include "repo/step_error.h"
#include "repo/step_messages.h"

namespace brimla::repo {

namespace {

constexpr int kCompleted = 2, kCompletedAt = 4, kParentId = 6, kOwn = 7, kOnDay = 8, kByDay = 9;

constexpr std::string_view kIsTopLevel = "SELECT parent_id IS NULL FROM quests WHERE id = ?1";

bool flag(const db::Statement& statement, int column) {
  return statement.type(column) == db::StorageClass::integer && statement.integer(column) != 0;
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

// A listed candidate: its row once read, and its sub-quests met so far.
struct Slot {
  std::optional<QuestRow> row;
  bool on_day = false;
  bool by_day = false;
  std::vector<Child> children;
};

// One pass of a list's statement. Candidates and the sub-quests of candidates
// already met are kept; other sub-quests are only noted, so that a pass can tell
// whether it missed something: a sub-quest met before its candidate (the table
// is in insertion order, so only after a quest moved), or one that might carry
// a quest that is no candidate by itself onto today's list.
class Pass {
 public:
  // `seeds`: ids kept as candidates and whose sub-quests are kept wherever they
  // stand in the table.
  explicit Pass(const std::vector<std::string>& seeds) : seeded_(!seeds.empty()) {
    for (const std::string& id : seeds) slot_of(id);
  }

  std::expected<void, std::string> run(db::PooledConnection& connection, const ListShape& shape, std::string_view key,
                                      const std::string& seeds_json) {
    auto statement = db::Statement::prepare(connection, shape.sql);
    if (!statement) return step_error(shape.failure, statement.error());
    statement->bind(1, key).bind(2, std::string_view(seeds_json));
    auto reader = QuestRowReader::of(*statement);
    if (!reader) return step_error(shape.failure, reader.error());
    std::hash<std::string_view> hash;
    for (;;) {
      auto ready = statement->step();
      if (!ready) return step_error(shape.failure, ready.error());
      if (!*ready) break;
      if (flag(*statement, kOwn) || (seeded_ && index_.contains(statement->text_view(0)))) {
        auto row = reader->read(*statement);
        if (!row) return step_error(shape.failure, row.error());
        Slot& slot = slots_[slot_of(row->id)];
        slot.on_day = flag(*statement, kOnDay);
        slot.by_day = flag(*statement, kByDay);
        slot.row = std::move(*row);
      }
      // Ids are text: a parent of another class names no quest.
      if (statement->type(kParentId) != db::StorageClass::text) continue;
      const std::string_view parent = statement->text_view(kParentId);
      const std::size_t parent_hash = hash(parent);
      auto found = hashes_.contains(parent_hash) ? index_.find(parent) : index_.end();
      if (found != index_.end()) {
        auto row = reader->read(*statement);
        if (!row) return step_error(kFetchSubQuestsFailed, row.error());
        slots_[found->second].children.push_back({std::move(*row), flag(*statement, kOnDay)});
      } else {
        missed_.push_back(parent_hash);
        if (shape.roll_up && may_roll_up(*statement)) rescue_.emplace(parent);
      }
    }
    return {};
  }

  // Whether a sub-quest of a candidate came before it in the table.
  bool missed_children() const {
    return std::ranges::any_of(missed_, [&](std::size_t h) { return hashes_.contains(h); });
  }

  // Parents of sub-quests that might roll them up onto the list, other than candidates.
  std::vector<std::string> rescue_parents() const {
    std::vector<std::string> parents;
    for (const std::string& id : rescue_)
      if (!index_.contains(id)) parents.push_back(id);
    return parents;
  }

  const std::deque<std::string>& keys() const { return keys_; }
  std::deque<Slot>& slots() { return slots_; }

 private:
  std::size_t slot_of(const std::string& id) {
    if (auto found = index_.find(id); found != index_.end()) return found->second;
    keys_.push_back(id);
    slots_.emplace_back();
    index_.emplace(keys_.back(), slots_.size() - 1);
    hashes_.insert(std::hash<std::string_view>{}(id));
    return slots_.size() - 1;
  }

  // Whether this sub-quest could make its parent count as completed on the day:
  // completed on it, or completed without a time (a value that is no integer
  // counts, to be safe: the parent is then only looked at more closely).
  static bool may_roll_up(const db::Statement& statement) {
    if (flag(statement, kOnDay)) return true;
    if (statement.type(kCompletedAt) != db::StorageClass::null) return false;
    return statement.type(kCompleted) != db::StorageClass::integer || statement.integer(kCompleted) >= 1;
  }

  bool seeded_;
  std::deque<std::string> keys_;  // stable storage for the index's keys
  std::deque<Slot> slots_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::unordered_set<std::size_t> hashes_;  // of the index's keys: one hash per sub-quest row
  std::vector<std::size_t> missed_;
  std::unordered_set<std::string> rescue_;
};

// The top-level quests among `ids`.
std::expected<std::vector<std::string>, std::string> top_level(db::PooledConnection& connection,
                                                               const std::vector<std::string>& ids,
                                                               std::string_view failure) {
  std::vector<std::string> found;
  if (ids.empty()) return found;
  auto statement = db::Statement::prepare(connection, kIsTopLevel);
  if (!statement) return step_error(failure, statement.error());
  for (const std::string& id : ids) {
    statement->reset();
    statement->bind(1, id);
    auto ready = statement->step();
    if (!ready) return step_error(failure, ready.error());
    if (*ready && flag(*statement, 0)) found.push_back(id);
  }
  return found;
}

// A listed row of today's list with its values rolled up from its sub-quests:
// with any sub-quest, completed is the least of theirs, and when that is 1
// completed_at is the greatest of theirs (NULLs aside). Nullopt when the
// rolled-up values do not put it on the day's list.
std::optional<QuestRow> rolled_up(Slot& slot) {
  QuestRow row = std::move(*slot.row);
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

  std::optional<Pass> pass(std::in_place, std::vector<std::string>{});
  if (auto done = pass->run(*connection, shape, key, "[]"); !done) return std::unexpected(done.error());
  // Rarely, a second pass that knows every candidate from the start.
  auto rescued = top_level(*connection, pass->rescue_parents(), shape.failure);
  if (!rescued) return std::unexpected(rescued.error());
  if (!rescued->empty() || pass->missed_children()) {
    std::vector<std::string> seeds(pass->keys().begin(), pass->keys().end());
    seeds.insert(seeds.end(), rescued->begin(), rescued->end());
    std::string json = "[";
    for (const std::string& id : seeds) {
      if (json.size() > 1) json.push_back(',');
      append_json_string(json, id);
    }
    json.push_back(']');
    pass.emplace(seeds);
    if (auto done = pass->run(*connection, shape, key, json); !done) return std::unexpected(done.error());
  }

  struct Listed {
    QuestRow row;
    std::vector<Child>* children;
  };
  std::vector<Listed> listed;
  for (Slot& slot : pass->slots()) {
    if (!slot.row) continue;  // a seed that is gone
    if (!shape.roll_up) {
      listed.push_back({std::move(*slot.row), &slot.children});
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
    std::vector<QuestRow> children;
    children.reserve(entry.children->size());
    for (Child& child : *entry.children) children.push_back(std::move(child.row));
    std::ranges::stable_sort(children, in_list_order);
    list.rows.push_back(std::move(entry.row));
    list.children.push_back(std::move(children));
  }
  return list;
}

}  // namespace brimla::repo
