// Package unpacking, fed any archive (gzip-compressed or not: both reach the tar
// reader, and plain tar lets mutations reach the headers). Each run unpacks into
// a fresh directory beside a file that must stay untouched; whether or not the
// archive is refused, nothing may appear outside that directory, no link may
// lead out of it, nothing outside may be hard-linked into it, and what appears
// is a directory, a file or a link with a mode of at most 0755.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "update/extract.h"

namespace {

namespace fs = std::filesystem;

void check(bool holds) {
  if (!holds) std::abort();
}

constexpr std::string_view kOutsideText = "must stay as it is\n";

// The parent directory of every run, with the untouched file; removed at exit.
struct Scratch {
  fs::path parent, bundle, outside;

  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "brimla-extract-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    parent = fs::canonical(pattern);
    bundle = parent / "bundle";
    outside = parent / "outside";
    std::ofstream(outside) << kOutsideText;
    fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  }
  ~Scratch() { fs::remove_all(parent); }
};

bool inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// Unpacked directories may be left without permission to read or enter them.
void open_up(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.symlink_status().type() == fs::file_type::directory) open_up(entry.path());
}

void check_outside_file(const Scratch& s) {
  struct stat st;
  check(::lstat(s.outside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 07777) == 0600);
  std::ifstream in(s.outside, std::ios::binary);
  check(std::string(std::istreambuf_iterator<char>(in), {}) == kOutsideText);
}

void check_unpacked(const Scratch& s) {
  std::map<ino_t, nlink_t> links_seen, links_total;
  for (const auto& entry : fs::recursive_directory_iterator(s.parent)) {
    const fs::path& path = entry.path();
    if (path == s.outside) continue;
    check(inside(path, s.bundle));
    struct stat st;
    check(::lstat(path.c_str(), &st) == 0);
    // Only plain entries, none writable by others nor set-id.
    check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
    if (!S_ISLNK(st.st_mode)) check((st.st_mode & 07777 & ~0755) == 0);
    if (S_ISREG(st.st_mode)) {
      ++links_seen[st.st_ino];
      links_total[st.st_ino] = st.st_nlink;
    } else if (S_ISLNK(st.st_mode)) {
      // Where the link leads, following the links on the way as the kernel does.
      // A loop or an over-long path leads nowhere.
      std::error_code error;
      const fs::path target = fs::weakly_canonical(path.parent_path() / fs::read_symlink(path), error);
      if (!error) check(inside(target, s.bundle));
    }
  }
  // Every name of an unpacked file is inside: no outside file was linked in.
  check(links_seen == links_total);
  check_outside_file(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  fs::create_directory(scratch.bundle);
  auto unpacked =
      brimla::update::extract_package(std::string_view(reinterpret_cast<const char*>(data), size), scratch.bundle);
  if (!unpacked) check(!unpacked.error().empty());
  open_up(scratch.bundle);
  check_unpacked(scratch);
  fs::remove_all(scratch.bundle);
  return 0;
}
