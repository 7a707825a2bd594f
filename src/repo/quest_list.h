#pragma once
// A list of quests with the direct sub-quests of each, read with one statement
// that scans the table twice at most: parent_id has no index, so every read by
// parent would be a scan.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "models/quest_row.h"

namespace brimla::repo {

struct QuestList {
  std::vector<QuestRow> rows;                   // in list order
  std::vector<std::vector<QuestRow>> children;  // children[i]: those of rows[i], in sub-quest order
};

// Which rows a list holds and in what order.
struct ListShape {
  // The WITH clause that defines `candidates(id)`, the ids of the quests the
  // list may hold; ?1 is the request's day or parent id. The read returns these
  // rows, then the direct sub-quests of each, in two scans of the table at most.
  std::string_view candidates;
  // Expressions over a row of quests, ?1 and the clause's tables: `on_day`, its
  // completed_at falls on the list's day; `by_day`, its created_at is on or before it.
  std::string_view on_day;
  std::string_view by_day;
  // Today's list: a quest with sub-quests counts as completed, on the day of its
  // last completed sub-quest, when all of them are; only listed quests remain.
  bool roll_up = false;
  std::optional<std::int64_t> completed;  // with roll_up: only rows whose rolled-up completed is this
  // Order of the listed rows: order_index, created_at newest first, then id
  // (otherwise the order of the table).
  bool ties_by_id = false;
  std::string_view failure;  // the message of a failed read of a listed row
};

// The list of `shape` for `key` (?1). Fails with "<shape.failure>: <cause>" or,
// for a sub-quest of a listed row, "Failed to fetch sub quests: <cause>".
// Any thread; blocks on the database.
std::expected<QuestList, std::string> read_quest_list(db::Pool& pool, const ListShape& shape, std::string_view key);

}  // namespace brimla::repo
