#pragma once
// Puts an unpacked release in place of the running bundle: unpacked beside it,
// swapped in with one atomic exchange, so the bundle path is never missing.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace brimla::update {

// The file operations the installer uses (tests make them fail); each returns the
// error, if any. exchange_paths swaps two existing entries atomically
// (renameat2 with RENAME_EXCHANGE).
using Exchange = std::function<std::error_code(const std::filesystem::path& a, const std::filesystem::path& b)>;
using Rename = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

struct InstallError {
  std::string message;
  bool permission_denied = false;  // this user may not change the bundle's place; nothing was changed
};

// Unpacks `package` (gzip tar of one top directory) into a directory it creates
// beside `bundle` (owned by the effective user, modes at most 0755), exchanges it
// with the bundle and removes the old tree. Where the file system cannot exchange,
// moves the bundle aside and the new one in, putting the old one back when that
// fails (logged). Temporaries are removed in every case. Any thread.
std::expected<void, InstallError> install_package(std::string_view package, const std::filesystem::path& bundle,
                                                  const std::function<void(const std::string&)>& log,
                                                  const Exchange& exchange = exchange_paths,
                                                  const Rename& rename = rename_path);

}  // namespace brimla::update
