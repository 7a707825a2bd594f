#pragma once
// The user's data is theirs alone: the application's directories are 0700 and
// its database files and snapshots 0600, whatever the umask.

#include <filesystem>
#include <system_error>

namespace brimla::db {

// Creates `dir` with mode 0700 (missing parents as usual); an existing directory
// owned by this user loses its group and world bits, one of another owner is left
// alone. Returns the file system's error, if any.
std::error_code make_private_dir(const std::filesystem::path& dir);

// An existing regular file owned by this user loses its group and world bits.
// Anything else (a missing file included) is left alone.
void tighten_private_file(const std::filesystem::path& file);

// Creates the empty file `file` with mode 0600; fails when something is there.
std::error_code create_private_file(const std::filesystem::path& file);

}  // namespace brimla::db
