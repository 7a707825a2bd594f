/*
 * The constructor makes the directory and the destructor deletes it; copying is off because two
 * owners would delete the same tree.
 */
#pragma once
// A fresh directory under the system's temp dir, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brimla::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brimla-test-XXXXXX").string();
    // mkdtemp writes the real name into the pattern's own buffer; if it fails, the path stays
    // empty.
    path_ = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ignored;
    // Restores owner rights a test may have taken away, which could block the removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace brimla::testing
