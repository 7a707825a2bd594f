/*
 * Makes one copy of a live database per day and thins out old copies. take_daily_snapshot checks
 * the day text, prepares the folder, and writes the copy under a hidden partial name through a
 * pooled connection. Only a finished copy is renamed to its dated name, so the existence of that
 * name is the record that the day is done. Pruning comes last and relies on the same naming
 * pattern to decide which files it may delete.
 */
#include "db/snapshot.h"

#include <algorithm>
#include <vector>

#include "db/private_files.h"
#include "db/statement.h"

namespace brimla::db {

namespace {

namespace fs = std::filesystem;

bool is_day(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  return std::ranges::all_of(day, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// "<stem>-YYYY-MM-DD.sqlite" for the database "<stem>.sqlite".
std::string dated_name(const fs::path& database, std::string_view day) {
  return database.stem().string() + "-" + std::string(day) + ".sqlite";
}

bool is_dated_name(const fs::path& database, const std::string& name) {
  const std::string prefix = database.stem().string() + "-";
  constexpr std::string_view suffix = ".sqlite";
  // The length test comes first, so the substr that follows stays in range. For "brimla.sqlite" a
  // match has 7 + 10 + 7 = 24 characters; partial files start with a dot and fail the prefix test.
  return name.size() == prefix.size() + 10 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix) &&
         is_day(std::string_view(name).substr(prefix.size(), 10));
}

std::unexpected<std::string> failure(std::string what, const std::error_code& error) {
  return std::unexpected(std::move(what) + ": " + error.message());
}

// Removes every dated snapshot in `dir` but the newest `keep`.
std::expected<void, std::string> prune(const fs::path& dir, const fs::path& database, std::size_t keep) {
  std::error_code error;
  // Names are gathered before anything is deleted, so the directory doesn't change under the
  // iterator.
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!is_dated_name(database, name)) continue;
    tighten_private_file(it->path());  // written by an earlier version
    names.push_back(std::move(name));
  }
  if (error) return failure("cannot list " + dir.string(), error);
  // Fixed-width year-month-day text sorts like dates, so descending order puts the newest first.
  // With 9 names and `keep` 7, indexes 7 and 8 are removed.
  std::ranges::sort(names, std::greater<>());
  for (std::size_t i = keep; i < names.size(); ++i)
    if (!fs::remove(dir / names[i], error) && error) return failure("cannot remove " + names[i], error);
  return {};
}

}  // namespace

fs::path snapshot_dir(const fs::path& database) { return database.parent_path() / "backups"; }

std::expected<std::optional<fs::path>, std::string> take_daily_snapshot(Pool& pool, std::string_view day,
                                                                        std::size_t keep) {
  if (!is_day(day)) return std::unexpected("not a calendar day: " + std::string(day));
  const fs::path database(pool.path());
  const fs::path dir = snapshot_dir(database);
  const fs::path target = dir / dated_name(database, day);
  std::error_code error = make_private_dir(dir);
  if (error) return failure("cannot create " + dir.string(), error);

  std::optional<fs::path> written;
  if (!fs::exists(target, error)) {
    // exists() also returns false when the lookup itself fails; only `error` tells that from a
    // missing file.
    if (error) return failure("cannot look at " + target.string(), error);
    const fs::path partial = dir / ("." + target.filename().string() + ".partial");
    // Must precede create_private_file, which refuses a name that is already taken.
    fs::remove(partial, error);  // left by an interrupted run
    // VACUUM INTO fills an empty file as it finds it: private from the start.
    if (const std::error_code made = create_private_file(partial)) return failure("cannot write " + partial.string(), made);
    // The lambda's scope finalizes the statement and then returns the connection to the pool
    // before the file is renamed or removed.
    auto copied = [&]() -> std::expected<void, std::string> {
      auto connection = pool.acquire();
      if (!connection) return std::unexpected(connection.error());
      auto copy = Statement::prepare(*connection, "VACUUM INTO ?1");
      if (!copy) return std::unexpected(copy.error());
      if (auto ran = copy->bind(1, partial.string()).run(); !ran)
        return std::unexpected("cannot write " + partial.string() + ": " + ran.error());
      return {};
    }();
    if (!copied) {
      fs::remove(partial, error);
      return std::unexpected(copied.error());
    }
    fs::rename(partial, target, error);
    if (error) {
      fs::remove(partial, error);
      return failure("cannot name " + target.string(), error);
    }
    written = target;
  }
  // Also runs when the day already had its snapshot, so a lowered `keep` takes effect on the next
  // call.
  if (auto pruned = prune(dir, database, keep); !pruned) return std::unexpected(pruned.error());
  return written;
}

}  // namespace brimla::db
