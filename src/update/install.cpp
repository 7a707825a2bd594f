#include "update/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "update/extract.h"

namespace brimla::update {

namespace fs = std::filesystem;

namespace {

using Error = std::unexpected<InstallError>;

Error failure(std::string message, bool permission_denied = false) {
  return Error(InstallError{std::move(message), permission_denied});
}

// A fresh directory "<parent>/<prefix>XXXXXX" (mode 0700), or the error.
std::expected<fs::path, std::error_code> make_temp_dir(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::error_code(errno, std::generic_category()));
  return fs::path(pattern);
}

bool permission_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

// The file system (or the kernel) has no atomic exchange.
bool cannot_exchange(const std::error_code& error) {
  return error == std::errc::invalid_argument || error == std::errc::function_not_supported;
}

// Removes its directory when it goes out of scope, unless released.
class TempDir {
 public:
  explicit TempDir(fs::path path) : path_(std::move(path)) {}
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

}  // namespace

std::error_code exchange_paths(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return std::error_code(errno, std::generic_category());
  return {};
}

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

std::expected<void, InstallError> install_package(std::string_view package, const fs::path& bundle_in,
                                                  const std::function<void(const std::string&)>& log,
                                                  const Exchange& exchange, const Rename& rename) {
  std::error_code error;
  // Canonical, so that no link on the way can redirect the unpacking.
  const fs::path bundle = fs::canonical(bundle_in, error);
  if (error) return failure("cannot find the installed application at " + bundle_in.string() + ": " + error.message());

  // Beside the bundle, so that the swap stays on one file system.
  auto work_dir = make_temp_dir(bundle.parent_path(), ".brimla-update-");
  if (!work_dir)
    return failure("cannot create a directory beside the application: " + work_dir.error().message(),
                   permission_denied(work_dir.error()));
  TempDir work(*work_dir);
  const fs::path fresh = work.path() / "app";
  if (!fs::create_directory(fresh, error) || error)
    return failure("cannot create a directory beside the application: " + error.message());
  ::chmod(fresh.c_str(), 0755);
  if (auto unpacked = extract_package(package, fresh); !unpacked) return failure(unpacked.error());

  // One step: the new tree takes the bundle's name, the old one the new tree's,
  // and the old one goes with the work directory.
  const std::error_code swapped = exchange(fresh, bundle);
  if (swapped && !cannot_exchange(swapped))
    return failure("cannot swap the new application into place: " + swapped.message(), permission_denied(swapped));
  if (swapped) {
    log("the file system cannot swap directories in one step (" + swapped.message() +
        "); moving the application aside instead");
    const fs::path old = work.path() / "current_app";
    if (const std::error_code aside = rename(bundle, old))
      return failure("cannot move the running application aside: " + aside.message(), permission_denied(aside));
    if (const std::error_code into_place = rename(fresh, bundle)) {
      // Never leave the user without an application: the old bundle goes back.
      if (const std::error_code back = rename(old, bundle)) {
        work.release();
        return failure("cannot move the new application into place (" + into_place.message() +
                       ") nor the previous one back (" + back.message() + "); it is kept at " + old.string());
      }
      return failure("cannot move the new application into place: " + into_place.message());
    }
  }

  // Tell the desktop the bundle changed; the outcome does not matter.
  ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
  return {};
}

}  // namespace brimla::update
