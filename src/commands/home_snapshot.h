#pragma once
// The home snapshot: the markup of the home view as the page last drew it (today,
// default filter), with the list it was drawn from. Kept in a small file beside
// the quest database, never in it, so the next start can show that view in the
// window's first frame while the list is unchanged.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "host/dispatcher.h"
#include "repo/clock.h"

namespace brimla::commands {

// What the page hands the host and the file keeps. The list is a digest that
// the page computes from the answer it drew, so that neither the command nor a
// start moves or compares more than that however long the list.
struct HomeSnapshot {
  std::string date;         // the local day shown, "yyyy-MM-dd"
  std::string filter;       // the list's filter
  std::int64_t height = 0;  // the page's height in CSS px when drawn
  std::string list;         // list_digest of the get_quests answer the view was drawn from
  std::string markup;       // the inner markup of the page's root element

  // Decodes the command's argument; the error is the reason.
  static std::expected<HomeSnapshot, std::string> from_json(const nlohmann::ordered_json& value);
};

// SHA-256, in lowercase hex, of a get_quests answer's compact JSON text: what the
// page's JSON.stringify of the answer it read gives, byte for byte.
std::string list_digest(const nlohmann::ordered_json& answer);

// Larger snapshots are neither written nor read.
inline constexpr std::size_t kHomeSnapshotLimit = 4 * 1024 * 1024;

// The filter of the bare home address, the only one a snapshot is served for.
inline constexpr std::string_view kHomeFilter = "all";

// The file in the application directory `app_dir`.
std::filesystem::path home_snapshot_file(const std::filesystem::path& app_dir);

// Replaces the file whole (a new file, mode 0600, renamed over it). Fails when
// the snapshot is larger than the limit or the file system refuses. Any thread.
std::expected<void, std::string> write_home_snapshot(const std::filesystem::path& file, const HomeSnapshot& snapshot);

// The stored snapshot; nullopt when missing, larger than the limit or not one.
std::optional<HomeSnapshot> read_home_snapshot(const std::filesystem::path& file);

// The stored snapshot while it still shows what the page would draw now: made
// today (local time, by `clock`) for the home filter, from exactly the list
// get_quests answers for today now. Nullopt otherwise. Any thread; reads the
// database.
std::optional<HomeSnapshot> matching_home_snapshot(const std::filesystem::path& file, db::Pool& pool,
                                                   const Clock& clock);

// `inner` with save_home_snapshot in front: it writes the argument to `file` as
// a task on `tasks` and answers null, or the error text.
host::Dispatcher with_home_snapshot(host::Dispatcher inner, asio::any_io_executor tasks, std::filesystem::path file);

}  // namespace brimla::commands
