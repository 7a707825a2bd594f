#pragma once
// RAII helpers over the sqlite3 C API: prepared statements, plain execution and
// transactions. Errors are values carrying SQLite's message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brimla::db {

// SQLite's storage classes, as sqlite3_column_type reports them.
enum class StorageClass { integer = 1, real = 2, text = 3, blob = 4, null = 5 };

class Statement {
 public:
  // Prepares the first statement of `sql`.
  static std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds parameter `index` (1-based). Text is copied.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_null(int index);
  Statement& bind_blob(int index, const void* data, std::size_t size);

  // Advances: true when a row is ready, false when done, error text otherwise.
  // A bind failure is reported here.
  std::expected<bool, std::string> step();
  // Steps until done, ignoring rows.
  std::expected<void, std::string> run();
  // Rewinds to run again; bindings are kept (a failed bind stays reported). The
  // last step's error is not reported again.
  void reset();

  StorageClass type(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  // The text of a column without a copy; valid until the next step or reset.
  std::string_view text_view(int column) const;
  std::string blob(int column) const;
  int column_count() const;
  // The name of result column `column`; empty when SQLite has none to give.
  std::string_view column_name(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void note_bind(int rc);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_error_ = 0;
};

// Runs `sql`, which may hold several statements.
std::expected<void, std::string> exec(sqlite3* db, const char* sql);

// Whether a transaction is open on `db` (SQLite is not in autocommit mode).
bool in_transaction(sqlite3* db);

// A transaction on one connection: BEGIN on start, ROLLBACK when destroyed
// without commit.
class Transaction {
 public:
  static std::expected<Transaction, std::string> begin(sqlite3* db);
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  std::expected<void, std::string> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace brimla::db
