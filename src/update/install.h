#pragma once
// Puts an unpacked release in place of the running bundle, keeping the old one
// until the new one is in place.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "update/admin.h"

namespace brimla::update {

// The rename the installer uses (tests make it fail); returns the error, if any.
using Rename = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Unpacks `package` (gzip tar of one top directory) beside `bundle` and swaps it in:
// bundle -> backup, new -> bundle, old bundle back when the second move fails.
// Permission denied on the first move goes to `admin` (when given). Temporaries are
// removed in every case. Fails with the failing step's message, or "Failed to move
// the new app into place" when the administrator route fails. Any thread.
std::expected<void, std::string> install_package(std::string_view package, const std::filesystem::path& bundle,
                                                 AdminMover* admin, const std::function<void(const std::string&)>& log,
                                                 const Rename& rename = rename_path);

}  // namespace brimla::update
