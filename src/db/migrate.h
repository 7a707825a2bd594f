#pragma once
// The schema's migrations and the procedure that applies them, recording each in
// a ledger table inside the database file.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/pool.h"

namespace brimla::db {

inline constexpr const char* kLedgerTable = "_brimla_migrations";

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;  // exact text; its SHA-384 is recorded in the ledger
};

// The migrations this release carries, ascending by version.
std::span<const Migration> migrations();

using Checksum = std::array<unsigned char, 48>;
// SHA-384 of a migration's text.
Checksum checksum(std::string_view sql);

enum class MigrateErrorKind { executing, dirty, version_missing, version_mismatch, executing_migration };

struct MigrateError {
  MigrateErrorKind kind;
  std::optional<std::int64_t> version;
  std::string cause;  // the database's message, where there is one
  // Names the kind and, where there is one, the version and the cause.
  std::string describe() const;
};

// Brings the database up to date on one connection taken from `pool`: creates
// the ledger, refuses dirty, unknown or modified ledgers, applies what is missing
// in version order. Any thread; blocks.
std::expected<void, MigrateError> migrate(Pool& pool, std::span<const Migration> carried = migrations());

}  // namespace brimla::db
