/*
 * Wraps SQLite statements and transactions so that handles are released by destructors and
 * failures travel as text. A Statement is prepared, bound, stepped and read column by column; bind
 * calls chain and report nothing themselves, leaving the first failure for step() to return. A
 * Transaction holds its connection pointer only while a rollback may still be owed, and clearing
 * that pointer is what marks it finished.
 */
#include "db/statement.h"

#include <sqlite3.h>

#include <utility>

namespace brimla::db {

namespace {
std::string error_of(sqlite3* db) { return db ? sqlite3_errmsg(db) : "no database connection"; }
}  // namespace

// The length is passed along, so `sql` needs no terminating zero. Blank or comment-only text
// prepares without error but yields no statement, hence the separate null check.
std::expected<Statement, std::string> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db));
  }
  if (!stmt) return std::unexpected("empty statement");
  return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(other.bind_error_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the statement and then keep the dead pointer.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = other.bind_error_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Keeps the first failure; later successful binds don't clear it, and neither does reset().
void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away at once. After
// a step(), call reset() before binding again, or SQLite refuses the bind.
Statement& Statement::bind(int index, std::string_view text) {
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  note_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
  return *this;
}

std::expected<bool, std::string> Statement::step() {
  // Uses the saved code's own text, since later calls may have replaced the connection's message.
  if (bind_error_ != SQLITE_OK) return std::unexpected(std::string("bind failed: ") + sqlite3_errstr(bind_error_));
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: return std::unexpected(error_of(db_));
  }
}

std::expected<void, std::string> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

StorageClass Statement::type(int column) const { return static_cast<StorageClass>(sqlite3_column_type(stmt_, column)); }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const { return std::string(text_view(column)); }

std::string_view Statement::text_view(int column) const {
  // Fetch the text before its byte count: the fetch may convert the value to UTF-8 and change its
  // size. NULL comes back as an empty view; type() tells the two apart.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string_view();
}

std::string Statement::blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; both become an empty
  // string.
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? std::string_view(name) : std::string_view();
}

std::expected<void, std::string> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message belongs to SQLite's allocator, so it is copied before being freed. Execution
    // stops at the first failing statement, and outside a transaction the earlier ones stay in
    // effect.
    std::string text = message ? message : error_of(db);
    sqlite3_free(message);
    return std::unexpected(std::move(text));
  }
  return {};
}

bool in_transaction(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }

std::expected<Transaction, std::string> Transaction::begin(sqlite3* db) {
  // SQLite doesn't nest BEGIN, so this fails when the connection already has a transaction open.
  if (auto started = exec(db, "BEGIN"); !started) return std::unexpected(started.error());
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_) exec(db_, "ROLLBACK");
}

std::expected<void, std::string> Transaction::commit() {
  auto done = exec(db_, "COMMIT");
  // Clearing the pointer stops the destructor from rolling back. A second commit() then fails with
  // "no database connection".
  if (done) db_ = nullptr;
  // On failure the destructor rolls back what is still open.
  return done;
}

}  // namespace brimla::db
