/*
 * Turns statement results into QuestRow values without relying on column order. The reader first
 * maps each field to a column index by name, then uses that map for each row, checking storage
 * classes before it fetches values. The functions at the end drive the stepping and pass on the
 * first error.
 */
#include "models/quest_row.h"

#include <string_view>

namespace brimla {

namespace {

using db::StorageClass;

// These values index both kFields and the reader's columns_, so their order must match the rows of
// kFields, and kFieldCount must stay last.
enum Field { kId, kTitle, kCompleted, kCreatedAt, kCompletedAt, kOrderIndex, kParentId, kFieldCount };

struct FieldSpec {
  std::string_view column;
  StorageClass kind;  // integer or text
  bool nullable;
};

constexpr std::array<FieldSpec, kFieldCount> kFields{{
    {"id", StorageClass::text, false},
    {"title", StorageClass::text, false},
    {"completed", StorageClass::integer, false},
    {"created_at", StorageClass::text, false},
    {"completed_at", StorageClass::text, true},
    {"order_index", StorageClass::integer, false},
    {"parent_id", StorageClass::text, true},
}};

using Layout = std::array<int, kFieldCount>;

}  // namespace

std::expected<QuestRowReader, std::string> QuestRowReader::of(const db::Statement& statement) {
  // The header spells the array size as a number; this stops the build if a field is added in only
  // one place.
  static_assert(std::tuple_size_v<decltype(columns_)> == kFieldCount);
  QuestRowReader reader;
  Layout& layout = reader.columns_;
  // Zero is a valid column index, so -1 marks a field not found yet.
  layout.fill(-1);
  const int count = statement.column_count();
  // For a result starting "title, id", title maps to 0 and id to 1. Columns with other names are
  // ignored, and of two with the same name the later one wins.
  for (int column = 0; column < count; ++column) {
    const std::string_view name = statement.column_name(column);
    for (int field = 0; field < kFieldCount; ++field)
      if (kFields[field].column == name) layout[field] = column;
  }
  for (int field = 0; field < kFieldCount; ++field)
    if (layout[field] < 0) return std::unexpected("no column named " + std::string(kFields[field].column));
  return reader;
}

std::expected<QuestRow, std::string> QuestRowReader::read(const db::Statement& statement) const {
  const Layout& layout = columns_;
  for (int field = 0; field < kFieldCount; ++field) {
    const StorageClass kind = statement.type(layout[field]);
    // Null passes only for completed_at and parent_id; elsewhere it is a type mismatch like any
    // other.
    if (kind == kFields[field].kind || (kind == StorageClass::null && kFields[field].nullable)) continue;
    return std::unexpected("mismatched type in column " + std::string(kFields[field].column));
  }
  auto optional_text = [&](Field field) -> std::optional<std::string> {
    if (statement.type(layout[field]) == StorageClass::null) return std::nullopt;
    return statement.text(layout[field]);
  };
  return QuestRow{
      .id = statement.text(layout[kId]),
      .title = statement.text(layout[kTitle]),
      .completed = statement.integer(layout[kCompleted]),
      .created_at = statement.text(layout[kCreatedAt]),
      .completed_at = optional_text(kCompletedAt),
      .order_index = statement.integer(layout[kOrderIndex]),
      .parent_id = optional_text(kParentId),
  };
}

std::expected<std::vector<QuestRow>, std::string> read_quest_rows(db::Statement& statement) {
  auto reader = QuestRowReader::of(statement);
  if (!reader) return std::unexpected(reader.error());
  std::vector<QuestRow> rows;
  for (;;) {
    auto ready = statement.step();
    // A step has three outcomes: an error, which discards the rows read so far, false at the end,
    // or true with a row ready.
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return rows;
    auto row = reader->read(statement);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
}

std::expected<QuestRow, std::string> read_one_quest_row(db::Statement& statement) {
  // Reading to the end rather than stopping at the first row lets the statement run to completion.
  auto rows = read_quest_rows(statement);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::unexpected(std::string("no rows returned"));
  return std::move(rows->front());
}

}  // namespace brimla
