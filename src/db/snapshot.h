#pragma once
// Daily snapshots of the quest file: a consistent copy in the folder "backups"
// beside it, named by calendar day ("brimla-2026-12-16.sqlite"), the newest kept.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"

namespace brimla::db {

inline constexpr std::size_t kSnapshotsKept = 7;

// The folder of the snapshots of the database file at `database`.
std::filesystem::path snapshot_dir(const std::filesystem::path& database);

// Unless backups/ already holds the snapshot of `day` ("YYYY-MM-DD"), copies the
// pool's database there (VACUUM INTO under a temporary name, then renamed, so a
// dated file is always complete); then removes all but the newest `keep` dated
// snapshots. Returns the file written, nullopt when the day had one. Fails with
// the cause, changing nothing else. Any thread; blocks on the database.
std::expected<std::optional<std::filesystem::path>, std::string> take_daily_snapshot(
    Pool& pool, std::string_view day, std::size_t keep = kSnapshotsKept);

}  // namespace brimla::db
