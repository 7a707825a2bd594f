#include "db/setup_db.h"

#include <system_error>

#include "db/connection.h"
#include "db/migrate.h"
#include "db/private_files.h"
#include "db/statement.h"

namespace brimla::db {

namespace {

constexpr std::string_view kScheme = "sqlite:";
constexpr const char* kOpenFailed = "Unexpected error while opening the database";

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (byte < 0x80) { ++i; continue; }
    if ((byte & 0xE0) == 0xC0) { length = 2; code = byte & 0x1F; }
    else if ((byte & 0xF0) == 0xE0) { length = 3; code = byte & 0x0F; }
    else if ((byte & 0xF8) == 0xF0) { length = 4; code = byte & 0x07; }
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Switches the file to WAL; a file already in WAL is left as it is.
std::expected<void, std::string> use_wal(sqlite3* handle) {
  auto wal = Statement::prepare(handle, "PRAGMA journal_mode = WAL;");
  if (!wal) return std::unexpected(wal.error());
  if (auto row = wal->step(); !row) return std::unexpected(row.error());
  return {};
}

// The file path inside a connection text made by path_mapper.
std::string file_of(std::string_view connection) { return std::string(connection.substr(kScheme.size())); }

std::expected<void, std::string> create_database(const std::string& file) {
  // Made empty and private first; SQLite takes an empty file as a new database.
  if (const std::error_code error = create_private_file(file)) return std::unexpected(error.message());
  auto connection = Connection::open(file, OpenMode::create);
  if (!connection) return std::unexpected(connection.error());
  return use_wal(*connection);
}

}  // namespace

std::expected<std::string, StartupError> path_mapper(std::filesystem::path directory, std::string_view connection) {
  const auto colon = connection.find(':');
  if (colon == std::string_view::npos) return std::unexpected(StartupError{"Couldn't parse the connection string for DB!", {}});
  // An absolute remainder replaces the directory, as joining paths does.
  directory /= std::filesystem::path(std::string(connection.substr(colon + 1)));
  const std::string& text = directory.native();
  if (!valid_utf8(text))
    return std::unexpected(StartupError{"Problem creating fully qualified path to Database file!", {}});
  return std::string(kScheme) + text;
}

std::expected<std::shared_ptr<Pool>, StartupError> setup_db(const std::optional<std::filesystem::path>& base_dir,
                                                           std::string_view identifier, PoolOptions options) {
  if (!base_dir) return std::unexpected(StartupError{"No App config path was found!", {}});
  const std::filesystem::path app_dir = *base_dir / std::string(identifier);

  // Only the user may look at their quests: the directory is 0700.
  if (const std::error_code ec = make_private_dir(app_dir))
    return std::unexpected(StartupError{"Couldn't create app config dir", ec.message()});

  auto connection = path_mapper(app_dir, kConnectionText);
  if (!connection) return std::unexpected(connection.error());
  const std::string file = file_of(*connection);

  // Anything at the path counts as existing (a directory there then fails to open).
  std::error_code exists_error;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(file, exists_error));
  if (!exists || exists_error) {
    if (auto created = create_database(file); !created)
      return std::unexpected(StartupError{"Failed to created DB", created.error()});
  }
  // SQLite gives the -wal and -shm files the database file's mode; files an
  // earlier version left readable by others are tightened.
  for (const char* suffix : {"", "-wal", "-shm"}) tighten_private_file(file + suffix);

  auto pool = Pool::open(file, options);
  if (!pool) return std::unexpected(StartupError{kOpenFailed, pool.error()});
  // Every start, not only the one that created the file: a start stopped right
  // after creating it, or an empty file put there, would stay in rollback mode.
  {
    auto connection = (*pool)->acquire();
    if (!connection)
      return std::unexpected(StartupError{kOpenFailed, connection.error()});
    if (auto wal = use_wal(*connection); !wal)
      return std::unexpected(StartupError{kOpenFailed, wal.error()});
  }

  if (auto migrated = migrate(**pool); !migrated)
    return std::unexpected(StartupError{"Failed to run migrations :(", migrated.error().describe()});
  return *pool;
}

}  // namespace brimla::db
