#pragma once
// The database bootstrap run once at start-up: locate and create the application
// directory, create the file when missing, open the pool and migrate.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/pool.h"
#include "errors/with_cause.h"

namespace brimla::db {

// A failed start-up step: its fixed message and, where the step has one, the cause.
struct StartupError {
  std::string message;
  std::string cause;
  // message, or message + ": " + cause
  std::string text() const { return with_cause(message, cause); }
};

inline constexpr const char* kConnectionText = "sqlite:brimla.sqlite";

// "sqlite:" + directory joined with the part of `connection` after its first ":".
// Fails without a ":" or when the joined path is not valid UTF-8.
std::expected<std::string, StartupError> path_mapper(std::filesystem::path directory, std::string_view connection);

// Runs the whole bootstrap. `base_dir` is the platform's per-user configuration
// directory (nullopt when it cannot be determined). Returns the open, migrated pool.
// Blocks the calling thread; the caller decides what a failure means (fatal at start).
std::expected<std::shared_ptr<Pool>, StartupError> setup_db(const std::optional<std::filesystem::path>& base_dir,
                                                           std::string_view identifier, PoolOptions options = {});

}  // namespace brimla::db
