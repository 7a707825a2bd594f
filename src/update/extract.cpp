#include "update/extract.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace brimla::update {

namespace fs = std::filesystem;

namespace {

using Error = std::unexpected<std::string>;

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The entry's path below the top directory, or why it may not be unpacked.
std::expected<std::vector<std::string>, std::string> inner_path(std::string_view name) {
  if (name.starts_with('/')) return Error("refusing the absolute path `" + std::string(name) + "` in the package");
  auto parts = components(name);
  for (const auto& part : parts)
    if (part == "..") return Error("refusing the path `" + std::string(name) + "` in the package: it leaves the bundle");
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

std::string join(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path out = root;
  for (const auto& part : parts) out /= part;
  return out.string();
}

// A symbolic link at `at` (below the root) may only point to a place below the
// root. Any name on the way may itself be a link, and ".." after it steps back
// from wherever that link leads, so ".." is only allowed before the first name.
bool link_stays_inside(const std::vector<std::string>& at, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  std::size_t depth = at.size() - 1;  // directories between the root and the link
  bool named = false;
  while (!target.empty()) {
    const auto slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (named || depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// What an entry of this type is, for a refusal; empty for the types a bundle may hold.
std::string_view refused_type(mode_t type) {
  switch (type) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK:
      return {};
    case AE_IFCHR:
      return "a character device";
    case AE_IFBLK:
      return "a block device";
    case AE_IFIFO:
      return "a FIFO";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "of an unknown type";
  }
}

// At most rwxr-xr-x: no set-id or sticky bit, nothing others may write.
constexpr mode_t kModeMask = 0755;

// Masks every file and directory below `root` (and `root`), including those that
// libarchive made on the way with the process's umask. Links have no mode of their own.
void mask_modes(const fs::path& root) {
  const auto mask = [](const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 07777 & ~kModeMask) != 0)
      ::chmod(path.c_str(), st.st_mode & kModeMask);
  };
  mask(root);
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error))
    mask(it->path());
}

std::string error_of(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// The unpacking itself; the writer is closed when it returns, so every deferred
// directory mode has been applied.
std::expected<void, std::string> unpack(std::string_view tar_gz, const fs::path& into) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return Error("out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Paths are rewritten to absolute ones below `into`, so the absolute-path flag
  // cannot be used; absolute and ".." entries are refused above instead.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), tar_gz.data(), tar_gz.size()) != ARCHIVE_OK)
    return Error("cannot read the package: " + error_of(reader.get()));

  const fs::path root = into;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return Error("cannot read the package: " + error_of(reader.get()));

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    auto parts = inner_path(name);
    if (!parts) return Error(parts.error());
    const char* hardlink = archive_entry_hardlink(entry);
    // A hard link's type is that of the entry it names, checked when that came.
    if (const auto type = refused_type(archive_entry_filetype(entry)); !hardlink && !type.empty())
      return Error("refusing `" + name + "` in the package: it is " + std::string(type) +
                   "; only directories, regular files and links may be unpacked");
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kModeMask);
    if (parts->empty()) {
      // The top directory itself: the bundle directory takes its permission bits.
      if (archive_entry_filetype(entry) == AE_IFDIR) ::chmod(root.c_str(), archive_entry_perm(entry));
      continue;
    }
    if (hardlink) {
      auto target = inner_path(hardlink);
      if (!target) return Error(target.error());
      if (target->empty()) return Error("refusing the link `" + name + "`: it points outside the bundle");
      const std::string existing = join(root, *target);
      // A hard link to a symbolic link is that link again at another depth.
      std::error_code error;
      if (fs::is_symlink(fs::symlink_status(existing, error)) &&
          !link_stays_inside(*parts, fs::read_symlink(existing, error).string()))
        return Error("refusing the link `" + name + "`: it points outside the bundle");
      archive_entry_set_hardlink(entry, existing.c_str());
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!link_stays_inside(*parts, target ? target : ""))
        return Error("refusing the link `" + name + "`: it points outside the bundle");
    }
    archive_entry_set_pathname(entry, join(root, *parts).c_str());

    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
      return Error("cannot unpack `" + name + "`: " + error_of(writer.get()));
    if (archive_entry_size(entry) > 0) {
      const void* block;
      std::size_t size;
      la_int64_t offset;
      for (;;) {
        const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) return Error("cannot read the package: " + error_of(reader.get()));
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
          return Error("cannot unpack `" + name + "`: " + error_of(writer.get()));
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
      return Error("cannot unpack `" + name + "`: " + error_of(writer.get()));
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN)
    return Error("cannot unpack the package: " + error_of(writer.get()));
  return {};
}

}  // namespace

std::expected<void, std::string> extract_package(std::string_view tar_gz, const fs::path& into) {
  auto unpacked = unpack(tar_gz, into);
  // Also after a failure: what is left stays closed to others until the caller removes it.
  mask_modes(into);
  return unpacked;
}

}  // namespace brimla::update
