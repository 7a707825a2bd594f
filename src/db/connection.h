#pragma once
// A connection of its own, outside the pool: for creating the database file and
// for looking at a file directly. Closed when destroyed; move-only.

#include <expected>
#include <filesystem>
#include <string>

struct sqlite3;

namespace brimla::db {

enum class OpenMode { read_only, read_write, create };

class Connection {
 public:
  // Opens the file at `path`; `create` also makes a missing file. None of the
  // pool's settings (busy timeout, foreign keys) apply. Fails with SQLite's message.
  static std::expected<Connection, std::string> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* get() const { return handle_; }
  operator sqlite3*() const { return handle_; }

 private:
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_ = nullptr;
};

}  // namespace brimla::db
