#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "update/extract.h"

namespace brimla::update {

namespace fs = std::filesystem;

namespace {

using Error = std::unexpected<std::string>;

// A fresh directory "<parent>/<prefix>XXXXXX", or the error.
std::expected<fs::path, std::error_code> make_temp_dir(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::error_code(errno, std::generic_category()));
  return fs::path(pattern);
}

void remove_tree(const fs::path& path) {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool permission_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

// Removes its directory when it goes out of scope, unless released.
class TempDir {
 public:
  explicit TempDir(fs::path path = {}) : path_(std::move(path)) {}
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

}  // namespace

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

std::expected<void, std::string> install_package(std::string_view package, const fs::path& bundle_in, AdminMover* admin,
                                                 const std::function<void(const std::string&)>& log,
                                                 const Rename& rename) {
  std::error_code error;
  // Canonical, so that no link on the way can redirect the unpacking.
  const fs::path bundle = fs::canonical(bundle_in, error);
  if (error) return Error("cannot find the installed application at " + bundle_in.string() + ": " + error.message());
  const fs::path parent = bundle.parent_path();

  // Unpack beside the bundle so that the swap is two renames on one file system;
  // where the user may not write, into the system's temp dir for the admin route.
  auto work_dir = make_temp_dir(parent, ".brimla-update-");
  if (!work_dir) {
    fs::path temp = fs::temp_directory_path(error);
    if (!error) temp = fs::canonical(temp, error);
    if (error) return Error("cannot find a temporary directory: " + error.message());
    work_dir = make_temp_dir(temp, "brimla-update-");
    if (!work_dir) return Error("cannot create a temporary directory: " + work_dir.error().message());
  }
  TempDir work(*work_dir);
  const fs::path fresh = work.path() / "app";
  if (!fs::create_directory(fresh, error) || error) return Error("cannot create a temporary directory: " + error.message());
  ::chmod(fresh.c_str(), 0755);
  if (auto unpacked = extract_package(package, fresh); !unpacked) return Error(unpacked.error());

  auto backup_dir = make_temp_dir(parent, ".brimla-backup-");
  std::error_code aside = backup_dir ? rename(bundle, *backup_dir / "current_app") : backup_dir.error();
  TempDir backup(backup_dir ? *backup_dir : fs::path());
  if (aside) {
    if (!permission_denied(aside)) return Error("cannot move the running application aside: " + aside.message());
    log("app installation needs admin privileges");
    if (!admin) return Error(std::string("Failed to move the new app into place"));
    if (auto replaced = admin->replace(bundle, fresh); !replaced) {
      log("administrator move failed: " + replaced.error());
      return Error(std::string("Failed to move the new app into place"));
    }
  } else if (std::error_code into_place = rename(fresh, bundle)) {
    // Never leave the user without an application: the old bundle goes back.
    if (std::error_code back = rename(*backup_dir / "current_app", bundle)) {
      backup.release();
      return Error("cannot move the new application into place (" + into_place.message() +
                   ") nor the previous one back (" + back.message() + "); it is kept at " +
                   (*backup_dir / "current_app").string());
    }
    return Error("cannot move the new application into place: " + into_place.message());
  }

  // Tell the desktop the bundle changed; the outcome does not matter.
  ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
  return {};
}

}  // namespace brimla::update
