// The two list reads through the real dispatcher, against the floor for the
// same answer: the today statement plus one statement reading the children of
// all listed quests, on the raw sqlite3 API with rows read into memory.
// Databases of 1,000 and 10,000 top-level quests with 3 sub-quests each.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "db/db_connection.h"
#include "db/setup_db.h"
#include "db/statement.h"
#include "host/state.h"
#include "repo/get_quests.h"
#include "support/reference_sql.h"

namespace {

using namespace brimla;
using host::Json;

constexpr const char* kToday = "2025-03-16";
// The statement of today's list before it became one pass, as the floor of the
// two-statement read.
const std::string kTodayTwoStatements = testing::reference::today("all");
constexpr const char* kChildrenOfAll =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id FROM quests WHERE parent_id IN "
    "(SELECT value FROM json_each(?1))";
const std::string kChildrenOfOne(testing::reference::kSubQuests);

std::string stamp(int day, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "2025-03-%02d %02d:%02d:%02d", day, second / 3600 % 24, second / 60 % 60,
                second % 60);
  return text;
}

// One database per size, with the dispatcher over it, built on first use.
struct World {
  std::filesystem::path dir;
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<host::ManagedState> state = std::make_shared<host::ManagedState>();
  std::unique_ptr<asio::thread_pool> tasks = std::make_unique<asio::thread_pool>(2);
  host::Dispatcher dispatch;
  std::string probe_parent;  // a top-level quest in the middle of the list

  explicit World(int top_level, bool history = false) {
    char pattern[] = "/tmp/brimla-bench-XXXXXX";
    dir = mkdtemp(pattern);
    auto opened = db::setup_db(dir, "com.brimla.app");
    if (!opened) {
      std::fprintf(stderr, "setup_db: %s\n", opened.error().text().c_str());
      std::exit(1);
    }
    pool = *opened;
    if (history) fill_history(top_level);
    else fill(top_level);
    state->manage(DbConnection{pool});
    // Today is 2025-03-16 in UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    const auto now = std::chrono::system_clock::from_time_t(1742126400);  // 2025-03-16 12:00:00 UTC
    dispatch = commands::make_dispatcher(tasks->get_executor(), state, [now] { return now; });
    probe_parent = "q" + std::to_string(top_level / 2);
  }
  ~World() {
    tasks->join();
    pool.reset();
    std::filesystem::remove_all(dir);
  }

  // Open top-level quests from earlier days (all on today's list), a few
  // completed today; three sub-quests each, some completed.
  void fill(int top_level) {
    auto connection = pool->acquire();
    auto transaction = db::Transaction::begin(*connection);
    auto insert = [&](const std::string& id, const std::optional<std::string>& parent, int day, int second,
                      bool done, std::int64_t order) {
      auto statement = db::Statement::prepare(
          *connection,
          "INSERT INTO quests (id, title, completed, created_at, completed_at, order_index, parent_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)");
      std::optional<std::string> completed_at;
      if (done) completed_at = stamp(16, second % 40000);
      statement->bind(1, id)
          .bind(2, "Quest " + id)
          .bind(3, std::int64_t{done ? 1 : 0})
          .bind(4, stamp(day, second))
          .bind(5, completed_at)
          .bind(6, order)
          .bind(7, parent);
      (void)statement->run();
    };
    for (int i = 0; i < top_level; ++i) {
      const std::string id = "q" + std::to_string(i);
      insert(id, std::nullopt, 1 + i % 15, i, i % 10 == 0, i % 7);
      for (int j = 0; j < 3; ++j) insert(id + "." + std::to_string(j), id, 1 + i % 15, i + j, (i + j) % 3 == 0, j);
    }
    (void)transaction->commit();
  }

  // Years of history: top-level quests completed on earlier days, each with
  // three sub-quests completed before it, and 50 open quests with open sub-quests.
  void fill_history(int top_level) {
    auto connection = pool->acquire();
    auto transaction = db::Transaction::begin(*connection);
    auto statement = db::Statement::prepare(
        *connection,
        "INSERT INTO quests (id, title, completed, created_at, completed_at, order_index, parent_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    auto insert = [&](const std::string& id, const std::optional<std::string>& parent, const std::string& created,
                      const std::optional<std::string>& completed_at, std::int64_t order) {
      statement->reset();
      statement->bind(1, id)
          .bind(2, "Quest " + id)
          .bind(3, std::int64_t{completed_at ? 1 : 0})
          .bind(4, created)
          .bind(5, completed_at)
          .bind(6, order)
          .bind(7, parent);
      (void)statement->run();
    };
    auto day = [](int n, int second) {
      // Consecutive days from 2010 on, all before today (2025-03-16).
      const std::time_t at = 1262304000 + static_cast<std::time_t>(n / 20) * 86400 + second;
      std::tm parts{};
      gmtime_r(&at, &parts);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
      return std::string(text);
    };
    for (int i = 0; i < top_level; ++i) {
      const std::string id = "h" + std::to_string(i);
      insert(id, std::nullopt, day(i, 0), day(i, 3600), i % 5);
      for (int j = 0; j < 3; ++j) insert(id + "." + std::to_string(j), id, day(i, 60 + j), day(i, 600 + j), j);
    }
    for (int i = 0; i < 50; ++i) {
      const std::string id = "o" + std::to_string(i);
      insert(id, std::nullopt, stamp(1 + i % 15, i), std::nullopt, i % 3);
      for (int j = 0; j < 3; ++j) insert(id + "." + std::to_string(j), id, stamp(1 + i % 15, i + j), std::nullopt, j);
    }
    (void)transaction->commit();
  }

  Json call(const std::string& command, Json args) {
    std::promise<host::Outcome> promise;
    auto future = promise.get_future();
    dispatch(command, std::move(args), [&](host::Outcome outcome) { promise.set_value(std::move(outcome)); });
    auto outcome = future.get();
    if (!outcome) {
      std::fprintf(stderr, "%s: %s\n", command.c_str(), outcome.error().c_str());
      std::exit(1);
    }
    return std::move(*outcome);
  }
};

World& world(int top_level, bool history = false) {
  static std::map<std::pair<int, bool>, std::unique_ptr<World>> worlds;
  auto& slot = worlds[{top_level, history}];
  if (!slot) slot = std::make_unique<World>(top_level, history);
  return *slot;
}

// The floor's rows: the seven columns, read into memory.
struct Row {
  std::string id, title, created_at;
  std::optional<std::string> completed_at, parent_id;
  std::int64_t completed, order_index;
};

std::optional<std::string> nullable_text(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                     sqlite3_column_bytes(statement, column));
}

// Columns in the statement's own order: id, title, then as given by the two layouts.
std::vector<Row> read_rows(sqlite3_stmt* statement, bool today_layout) {
  std::vector<Row> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    Row row;
    row.id = *nullable_text(statement, 0);
    row.title = *nullable_text(statement, 1);
    if (today_layout) {  // id, title, created_at, completed, completed_at, order_index, parent_id
      row.created_at = *nullable_text(statement, 2);
      row.completed = sqlite3_column_int64(statement, 3);
    } else {  // id, title, completed, created_at, ...
      row.completed = sqlite3_column_int64(statement, 2);
      row.created_at = *nullable_text(statement, 3);
    }
    row.completed_at = nullable_text(statement, 4);
    row.order_index = sqlite3_column_int64(statement, 5);
    row.parent_id = nullable_text(statement, 6);
    rows.push_back(std::move(row));
  }
  sqlite3_reset(statement);
  return rows;
}

std::vector<Row> children_of_all(sqlite3_stmt* statement, const std::vector<Row>& parents) {
  std::string ids = "[";
  for (const Row& parent : parents) {
    if (ids.size() > 1) ids.push_back(',');
    ids += '"' + parent.id + '"';
  }
  ids.push_back(']');
  sqlite3_bind_text(statement, 1, ids.data(), static_cast<int>(ids.size()), SQLITE_TRANSIENT);
  return read_rows(statement, false);
}

struct Prepared {
  sqlite3_stmt* handle = nullptr;
  Prepared(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr); }
  ~Prepared() { sqlite3_finalize(handle); }
};

// One answer of each kind per call; the limit's statements stay prepared.
struct Limit {
  db::PooledConnection connection;
  Prepared first;
  Prepared children;
  Limit(World& w, const std::string& first_sql)
      : connection(std::move(*w.pool->acquire())), first(connection, first_sql), children(connection, kChildrenOfAll) {}
};

std::size_t get_quests_ours(World& w) {
  Json list = w.call("get_quests", Json{{"props", {{"filter", "all"}}}});
  return list.size();
}

std::size_t get_quests_limit(Limit& limit) {
  sqlite3_bind_text(limit.first.handle, 1, kToday, -1, SQLITE_STATIC);
  sqlite3_bind_text(limit.first.handle, 2, kToday, -1, SQLITE_STATIC);
  std::vector<Row> parents = read_rows(limit.first.handle, true);
  std::vector<Row> kids = children_of_all(limit.children.handle, parents);
  benchmark::DoNotOptimize(kids);
  return parents.size();
}

std::size_t get_sub_quests_ours(World& w) {
  Json list = w.call("get_sub_quests", Json{{"questId", w.probe_parent}});
  return list.size();
}

std::size_t get_sub_quests_limit(World& w, Limit& limit) {
  sqlite3_bind_text(limit.first.handle, 1, w.probe_parent.data(), static_cast<int>(w.probe_parent.size()),
                    SQLITE_STATIC);
  std::vector<Row> subs = read_rows(limit.first.handle, false);
  std::vector<Row> kids = children_of_all(limit.children.handle, subs);
  benchmark::DoNotOptimize(kids);
  return subs.size();
}

void BM_GetQuestsDispatcher(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(get_quests_ours(w));
}

void BM_GetQuestsLimit(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  Limit limit(w, kTodayTwoStatements);
  for (auto _ : state) benchmark::DoNotOptimize(get_quests_limit(limit));
}

void BM_GetSubQuestsDispatcher(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(get_sub_quests_ours(w));
}

void BM_GetSubQuestsLimit(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  Limit limit(w, kChildrenOfOne);
  for (auto _ : state) benchmark::DoNotOptimize(get_sub_quests_limit(w, limit));
}

double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Ours and the limit back to back, alternating which goes first, so that load
// from elsewhere on the machine hits both alike. Wall time, and the process's
// CPU time (ours runs on a task thread; the waiting caller uses none), which
// other processes on a busy machine disturb far less. Counters are medians over
// the pairs; the ratio table at the end is taken from them.
template <class Ours, class Floor>
void paired(benchmark::State& state, Ours ours, Floor floor) {
  using Ms = std::chrono::duration<double, std::milli>;
  std::vector<double> wall[2], cpu[2], wall_ratio, cpu_ratio;
  bool ours_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const int side = (turn == 0) == ours_first ? 0 : 1;  // 0 ours, 1 limit
      const double cpu_start = process_cpu_ms();
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(side == 0 ? ours() : floor());
      wall[side].push_back(Ms(std::chrono::steady_clock::now() - start).count());
      cpu[side].push_back(process_cpu_ms() - cpu_start);
    }
    ours_first = !ours_first;
    wall_ratio.push_back(wall[0].back() / wall[1].back());
    cpu_ratio.push_back(cpu[0].back() / cpu[1].back());
  }
  state.counters["ours_ms"] = median(wall[0]);
  state.counters["limit_ms"] = median(wall[1]);
  state.counters["ratio"] = median(wall_ratio);
  state.counters["ours_cpu_ms"] = median(cpu[0]);
  state.counters["limit_cpu_ms"] = median(cpu[1]);
  state.counters["cpu_ratio"] = median(cpu_ratio);
}

void BM_GetQuestsPaired(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  Limit limit(w, kTodayTwoStatements);
  paired(state, [&] { return get_quests_ours(w); }, [&] { return get_quests_limit(limit); });
}

void BM_GetSubQuestsPaired(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  Limit limit(w, kChildrenOfOne);
  paired(state, [&] { return get_sub_quests_ours(w); }, [&] { return get_sub_quests_limit(w, limit); });
}

// One pass over the table reading one text column of every row, as a plain
// SQLite client would: the yardstick of a read that must look at every row.
std::size_t one_pass(sqlite3_stmt* statement) {
  std::size_t count = 0;
  if (sqlite3_step(statement) == SQLITE_ROW) count = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
  sqlite3_reset(statement);
  return count;
}

constexpr const char* kOnePass = "SELECT count(*), max(title) FROM quests";

// Today's list on a file of years of history, against one pass.
void BM_HistoryPaired(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)), true);
  auto connection = w.pool->acquire();
  Prepared scan(*connection, kOnePass);
  paired(state, [&] { return get_quests_ours(w); }, [&] { return one_pass(scan.handle); });
}

// The same list with the two statements it took before (grouped join, then the
// children), for the figure before the change; slow, so run few times.
void BM_HistoryTwoStatements(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)), true);
  Limit limit(w, kTodayTwoStatements);
  for (auto _ : state) benchmark::DoNotOptimize(get_quests_limit(limit));
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_GetQuestsDispatcher)->Name("get_quests/dispatcher")->Apply(sizes);
BENCHMARK(BM_GetQuestsLimit)->Name("get_quests/limit")->Apply(sizes);
BENCHMARK(BM_GetSubQuestsDispatcher)->Name("get_sub_quests/dispatcher")->Apply(sizes);
BENCHMARK(BM_GetSubQuestsLimit)->Name("get_sub_quests/limit")->Apply(sizes);
BENCHMARK(BM_GetQuestsPaired)->Name("get_quests/paired")->Apply(sizes)->MinTime(2.0);
BENCHMARK(BM_GetSubQuestsPaired)->Name("get_sub_quests/paired")->Apply(sizes)->MinTime(1.0);
BENCHMARK(BM_HistoryPaired)->Name("history/paired")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_HistoryTwoStatements)->Name("history/two_statements")->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Prints each run as usual, then the ratio table from the paired runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto ratio = run.counters.find("ratio");
      if (ratio == run.counters.end()) continue;
      auto value = [&](const char* name) { return run.counters.at(name).value; };
      pairs_[run.run_name.function_name + "/" + run.run_name.args] = {
          value("ours_ms"), value("limit_ms"), value("ratio"),
          value("ours_cpu_ms"), value("limit_cpu_ms"), value("cpu_ratio")};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    std::printf("\nMedians over back-to-back pairs (wall time | process CPU time):\n");
    std::printf("%-15s %6s %10s %10s %7s | %10s %10s %7s\n", "read", "size", "ours ms", "limit ms", "ratio",
                "ours ms", "limit ms", "ratio");
    for (const char* read : {"get_quests", "get_sub_quests", "history"}) {
      const Pair* previous = nullptr;
      for (const char* size : {"1000", "10000", "100000"}) {
        const auto found = pairs_.find(std::string(read) + "/paired/" + size);
        if (found == pairs_.end()) continue;
        const Pair& p = found->second;
        std::printf("%-15s %6s %10.3f %10.3f %6.2fx | %10.3f %10.3f %6.2fx", read, size, p.ours, p.limit, p.ratio,
                    p.ours_cpu, p.limit_cpu, p.cpu_ratio);
        if (previous)
          std::printf("   10x the quests: ours x%.1f, limit x%.1f (CPU)", p.ours_cpu / previous->ours_cpu,
                      p.limit_cpu / previous->limit_cpu);
        std::printf("\n");
        previous = &p;
      }
    }
    std::printf("(limit: the two raw statements for get_quests and get_sub_quests; for history one pass, count(*) and max(title))\n");
    // The summary lines of `make bench`.
    if (const auto found = pairs_.find("get_quests/paired/1000"); found != pairs_.end())
      std::printf("figure: get_quests, dispatcher, 1,000 x 3 | %.2f ms CPU | two-statement floor %.2f ms = %.2fx | "
                  "~1x\n", found->second.ours_cpu, found->second.limit_cpu, found->second.cpu_ratio);
    const auto small = pairs_.find("history/paired/10000");
    const auto large = pairs_.find("history/paired/100000");
    if (large != pairs_.end()) {
      std::printf("figure: get_quests today, 100,000 of history, in process | %.1f ms CPU | one pass %.1f ms = %.2fx",
                  large->second.ours_cpu, large->second.limit_cpu, large->second.cpu_ratio);
      if (small != pairs_.end())
        std::printf("; 10,000 -> 100,000: x%.1f (scan x%.1f)", large->second.ours_cpu / small->second.ours_cpu,
                    large->second.limit_cpu / small->second.limit_cpu);
      std::printf(" | <= 2x, linear\n");
    }
  }

 private:
  struct Pair {
    double ours, limit, ratio, ours_cpu, limit_cpu, cpu_ratio;
  };
  std::map<std::string, Pair> pairs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
