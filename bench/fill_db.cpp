// Makes the database of a benchmark: brimla-bench-fill CONFIG_DIR TOP_LEVEL
// [history] creates CONFIG_DIR/com.brimla.app/brimla.sqlite (as the application
// would) holding TOP_LEVEL open top-level quests, all on today's list, with
// three sub-quests each (one of them completed). With "history": TOP_LEVEL
// quests completed on earlier days (20 a day from 2010 on), each with three
// sub-quests completed before it, then 50 open quests with three open sub-quests.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "db/setup_db.h"
#include "db/statement.h"

namespace {

std::string id_of(int kind, int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-7000-8000-%012x", n, kind);
  return text;
}

std::string stamp(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-01-%02d %02d:%02d:%02d", 1 + n / 86400 % 28, n / 3600 % 24, n / 60 % 60,
                n % 60);
  return text;
}

// Day n / 20 from 2010-01-01 on, `second` seconds into it.
std::string history_stamp(int n, int second) {
  const std::time_t at = 1262304000 + static_cast<std::time_t>(n / 20) * 86400 + second;
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool history = argc == 4 && std::string_view(argv[3]) == "history";
  if (argc != 3 && !history) {
    std::fprintf(stderr, "usage: brimla-bench-fill CONFIG_DIR TOP_LEVEL [history]\n");
    return 2;
  }
  const int top_level = std::atoi(argv[2]);
  auto pool = brimla::db::setup_db(std::filesystem::path(argv[1]), "com.brimla.app");
  if (!pool) {
    std::fprintf(stderr, "setup_db: %s\n", pool.error().text().c_str());
    return 1;
  }
  auto connection = (*pool)->acquire();
  if (!connection) return 1;
  auto transaction = brimla::db::Transaction::begin(*connection);
  if (!transaction) return 1;
  auto insert = brimla::db::Statement::prepare(
      *connection,
      "INSERT INTO quests (id, title, completed, created_at, completed_at, order_index, parent_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return 1;
  auto put = [&](const std::string& id, const std::string& title, const std::string& created,
                 const std::optional<std::string>& completed_at, std::int64_t order,
                 const std::optional<std::string>& parent) {
    insert->reset();
    insert->bind(1, id)
        .bind(2, title)
        .bind(3, std::int64_t{completed_at ? 1 : 0})
        .bind(4, created)
        .bind(5, completed_at)
        .bind(6, order)
        .bind(7, parent);
    return insert->run().has_value();
  };
  auto add = [&](const std::string& id, const std::string& title, bool done, int n, std::int64_t order,
                 const std::optional<std::string>& parent) {
    return put(id, title, stamp(n), done ? std::optional<std::string>(stamp(n + 60)) : std::nullopt, order, parent);
  };
  if (history) {
    bool ok = true;
    for (int i = 0; i < top_level && ok; ++i) {
      const std::string parent = id_of(8, i);
      ok = put(parent, "History quest " + std::to_string(i), history_stamp(i, 0), history_stamp(i, 3600), i % 5,
               std::nullopt);
      for (int j = 0; j < 3; ++j)
        ok = ok && put(id_of(9 + j, i), "Step " + std::to_string(j + 1) + " of history quest " + std::to_string(i),
                       history_stamp(i, 60 + j), history_stamp(i, 600 + j), j, parent);
    }
    for (int i = 0; i < 50 && ok; ++i) {
      const std::string parent = id_of(0, i);
      ok = add(parent, "Bench quest " + std::to_string(i), false, i * 10, i, std::nullopt);
      for (int j = 0; j < 3; ++j)
        ok = ok && add(id_of(j + 1, i), "Step " + std::to_string(j + 1) + " of quest " + std::to_string(i), false,
                       i * 10 + j + 1, j, parent);
    }
    if (!ok) {
      std::fprintf(stderr, "insert failed\n");
      return 1;
    }
    return transaction->commit() ? 0 : 1;
  }
  for (int i = 0; i < top_level; ++i) {
    const std::string parent = id_of(0, i);
    bool ok = add(parent, "Bench quest " + std::to_string(i), false, i * 10, i, std::nullopt);
    for (int j = 0; j < 3; ++j)
      ok = ok && add(id_of(j + 1, i), "Step " + std::to_string(j + 1) + " of quest " + std::to_string(i), j == 0,
                     i * 10 + j + 1, j, parent);
    if (!ok) {
      std::fprintf(stderr, "insert failed\n");
      return 1;
    }
  }
  return transaction->commit() ? 0 : 1;
}
