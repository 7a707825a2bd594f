/*
 * Keeps the last drawn home view as one JSON file and gives it back only while it still matches
 * the database. Saving runs from with_home_snapshot, which decodes the argument with from_json on
 * a posted task, to write_home_snapshot. Reading runs from matching_home_snapshot through
 * read_home_snapshot to a fresh get_quests answer, whose digest must equal the stored one. The two
 * paths share only the file.
 */
#include "commands/home_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>

#include <asio/post.hpp>

#include "commands/catalogue.h"
#include "commands/get_quests.h"
#include "digest/sha256_hex.h"
#include "errors/with_cause.h"
#include "repo/json_fields.h"

namespace brimla::commands {

namespace {

using Json = nlohmann::ordered_json;

// Uppercase digits fail, because the digest is later compared as plain text with list_digest's
// lowercase result.
bool is_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// Stops at the first bad field and returns its reason. `date` and `filter` may be any string here:
// one that is not today or not the home filter is stored, but matching_home_snapshot does not
// serve it.
std::expected<HomeSnapshot, std::string> HomeSnapshot::from_json(const Json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto date = json_fields::required_string(value, "date");
  if (!date) return std::unexpected(date.error());
  auto filter = json_fields::required_string(value, "filter");
  if (!filter) return std::unexpected(filter.error());
  auto markup = json_fields::required_string(value, "markup");
  if (!markup) return std::unexpected(markup.error());
  const auto height = value.find("height");
  // 812 passes; 812.5 and also 812.0 are refused, since the parser keeps both as floating point.
  if (height == value.end() || !height->is_number_integer()) return std::unexpected("field `height`: expected an integer");
  auto list = json_fields::required_string(value, "list");
  if (!list) return std::unexpected(list.error());
  if (!is_digest(*list)) return std::unexpected("field `list`: expected a SHA-256 digest in lowercase hex");
  return HomeSnapshot{std::move(*date), std::move(*filter), height->get<std::int64_t>(), std::move(*list),
                      std::move(*markup)};
}

std::filesystem::path home_snapshot_file(const std::filesystem::path& app_dir) { return app_dir / "home-snapshot.json"; }

std::string list_digest(const Json& answer) {
  // The digest depends on these settings: no indent, non-ASCII left as UTF-8, and the object's own
  // key order. Invalid UTF-8 becomes U+FFFD instead of making dump throw.
  return sha256_hex(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::expected<void, std::string> write_home_snapshot(const std::filesystem::path& file, const HomeSnapshot& snapshot) {
  const Json json = {{"date", snapshot.date},
                     {"filter", snapshot.filter},
                     {"height", snapshot.height},
                     {"list", snapshot.list},
                     {"markup", snapshot.markup}};
  const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Measured on the serialized text, escapes included, and before any file is made, so a refusal
  // leaves the old snapshot in place.
  if (text.size() > kHomeSnapshotLimit) return std::unexpected("The home snapshot is too large");

  // A new private file renamed over the old one: a reader sees either whole.
  std::string partial = file.string() + ".XXXXXX";
  // Fills in the six X's inside `partial`, which from here on names the real file. It lies in the
  // target's directory, so the rename stays within one file system.
  const int fd = ::mkostemp(partial.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::unexpected(with_cause("Cannot write the home snapshot", std::strerror(errno)));
  std::size_t written = 0;
  // A write may take only part of the text, so the loop goes on from `written`; an interrupted
  // call is repeated without moving it.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built first, because close and unlink may overwrite errno.
      auto error = with_cause("Cannot write the home snapshot", std::strerror(errno));
      ::close(fd);
      ::unlink(partial.c_str());
      return std::unexpected(std::move(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // If close reports an error the rename is skipped, so the old file stays and the partial one is
  // removed.
  if (::close(fd) != 0 || ::rename(partial.c_str(), file.c_str()) != 0) {
    auto error = with_cause("Cannot write the home snapshot", std::strerror(errno));
    ::unlink(partial.c_str());
    return std::unexpected(std::move(error));
  }
  return {};
}

std::optional<HomeSnapshot> read_home_snapshot(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (error || size > kHomeSnapshotLimit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text(size, '\0');
  // If a rename slips in after file_size, a shorter new file fails here, and a longer one is cut
  // off and fails to parse.
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which the is_object test turns away.
  Json json = Json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  // Moves the string out of `json` to avoid copying the markup, so each key can be taken only
  // once.
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    const auto value = json.find(key);
    if (value == json.end() || !value->is_string()) return std::nullopt;
    return std::move(value->get_ref<std::string&>());
  };
  const auto height = json.find("height");
  if (height == json.end() || !height->is_number_integer()) return std::nullopt;
  auto date = text_of("date"), filter = text_of("filter"), list = text_of("list"), markup = text_of("markup");
  if (!date || !filter || !list || !markup) return std::nullopt;
  return HomeSnapshot{std::move(*date), std::move(*filter), height->get<std::int64_t>(), std::move(*list),
                      std::move(*markup)};
}

std::optional<HomeSnapshot> matching_home_snapshot(const std::filesystem::path& file, db::Pool& pool,
                                                   const Clock& clock) {
  auto snapshot = read_home_snapshot(file);
  // The cheap checks come first: the database is read only for a snapshot of today with the home
  // filter.
  if (!snapshot || snapshot->filter != kHomeFilter) return std::nullopt;
  // One instant for both the day and the list, so that midnight cannot fall between them.
  const auto now = clock();
  if (snapshot->date != local_day(now)) return std::nullopt;
  // The lambda freezes the clock at `now`; a failed read counts as no match and its error is
  // dropped.
  auto answer = get_quests(pool, GetQuestsRequest{snapshot->date, snapshot->filter}, [now] { return now; });
  if (!answer || list_digest(encode(std::move(*answer))) != snapshot->list) return std::nullopt;
  return snapshot;
}

host::Dispatcher with_home_snapshot(host::Dispatcher inner, asio::any_io_executor tasks, std::filesystem::path file) {
  return [inner = std::move(inner), tasks = std::move(tasks), file = std::move(file)](
             const std::string& command, host::Json args, host::Reply reply) {
    const auto& entry = catalogue::kSnapshotCommands[0];
    if (command != entry.name) return inner(command, std::move(args), std::move(reply));
    // The task gets its own copy of `file`, since the dispatcher can be called again, while `args`
    // and `reply` belong to this call and are moved. The true below is returned without waiting
    // for the task.
    asio::post(tasks, [file, args = std::move(args), reply = std::move(reply)] {
      const auto& entry = catalogue::kSnapshotCommands[0];
      const std::string key(entry.argument_key);
      const auto argument = args.find(key);  // end() for anything but an object
      if (argument == args.end()) {
        reply(std::unexpected("command " + std::string(entry.name) + " missing required key " + key));
        return;
      }
      auto snapshot = HomeSnapshot::from_json(*argument);
      if (!snapshot) {
        reply(std::unexpected("invalid args `" + key + "` for command `" + std::string(entry.name) +
                              "`: " + snapshot.error()));
        return;
      }
      // An empty path stands for having no configuration directory; it is tested after decoding,
      // so a bad argument is reported first.
      if (file.empty()) {
        reply(std::unexpected(with_cause("Cannot write the home snapshot", "no configuration directory")));
        return;
      }
      // Turns an exception from the write into an error reply, so that it does not escape into the
      // executor.
      try {
        auto written = write_home_snapshot(file, *snapshot);
        reply(written ? host::Outcome(host::Json(nullptr)) : std::unexpected(std::move(written.error())));
      } catch (const std::exception& error) {
        reply(std::unexpected(with_cause("Cannot write the home snapshot", error.what())));
      }
    });
    return true;
  };
}

}  // namespace brimla::commands
