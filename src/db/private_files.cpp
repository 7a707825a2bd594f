#include "db/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brimla::db {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Drops the group and world bits of `path` when it is ours and `is_kind`; the
// owner's bits stay as they are.
void tighten(const fs::path& path, bool (*is_kind)(mode_t)) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && is_kind(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::chmod(path.c_str(), st.st_mode & 0700);
}

bool is_dir(mode_t mode) { return S_ISDIR(mode); }
bool is_file(mode_t mode) { return S_ISREG(mode); }

}  // namespace

std::error_code make_private_dir(const fs::path& dir) {
  std::error_code error;
  if (const fs::path parent = dir.parent_path(); !parent.empty()) {
    fs::create_directories(parent, error);
    if (error) return error;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno != EEXIST) return last_error();
    if (!fs::is_directory(dir, error)) return error ? error : std::make_error_code(std::errc::not_a_directory);
  }
  // Left open by an earlier version.
  tighten(dir, is_dir);
  return {};
}

void tighten_private_file(const fs::path& file) { tighten(file, is_file); }

std::error_code create_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_error();
  ::close(fd);
  return {};
}

}  // namespace brimla::db
