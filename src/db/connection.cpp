/*
 * Gives one SQLite handle a single owner: open creates it, a move leaves null behind, and the
 * destructor closes what is left. sqlite3_close_v2 does nothing on null, so moved-from objects
 * need no check.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <utility>

namespace brimla::db {

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = SQLITE_OPEN_READONLY;
  if (mode == OpenMode::read_write) flags = SQLITE_OPEN_READWRITE;
  if (mode == OpenMode::create) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
    // Even a failed open usually yields a handle, which holds the message and must still be
    // closed, so the text is copied first.
    std::string error = handle ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  return Connection(handle);
}

Connection::Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(handle_); }

}  // namespace brimla::db
