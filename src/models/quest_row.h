#pragma once
// One row of the quests table as the quest service reads it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/statement.h"

namespace brimla {

struct QuestRow {
  std::string id;
  std::string title;
  std::int64_t completed = 0;
  std::string created_at;
  std::optional<std::string> completed_at;
  std::int64_t order_index = 0;
  std::optional<std::string> parent_id;

  bool operator==(const QuestRow&) const = default;
};

// Reads the current row of a statement whose result columns are the seven
// columns of quests, in any order, matched by name once per statement.
class QuestRowReader {
 public:
  // Fails when a column is missing. Call after prepare, before or after a step.
  static std::expected<QuestRowReader, std::string> of(const db::Statement& statement);
  // The current row; a value of the wrong storage class fails.
  std::expected<QuestRow, std::string> read(const db::Statement& statement) const;

 private:
  std::array<int, 7> columns_{};
};

// Steps `statement` to its end and reads every row. Its result columns must be
// the seven columns of quests, in any order, matched by name; a column missing
// or a value of the wrong storage class fails the whole read, as does a failed step.
std::expected<std::vector<QuestRow>, std::string> read_quest_rows(db::Statement& statement);

// Like read_quest_rows, but the statement must yield exactly one row; none is
// the error "no rows returned". Steps the statement to its end.
std::expected<QuestRow, std::string> read_one_quest_row(db::Statement& statement);

}  // namespace brimla
