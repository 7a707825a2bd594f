/*
 * Names the platform this binary was compiled for, derives the bundle directory from the
 * executable's path, and checks that the directory carries the application's marker. Target and
 * architecture are fixed by the preprocessor, not asked of the running system. The path derivation
 * looks only at names and does not touch the disk.
 */
#include "update/bundle.h"

#include <fstream>
#include <iterator>

namespace brimla::update {

namespace fs = std::filesystem;

std::string_view build_target() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string platform_key(std::string_view target, std::string_view arch) {
  return std::string(target) + "-" + std::string(arch);
}

fs::path bundle_path_for(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
  if (dir.empty()) return {};
  // For example, /Apps/B.app/Contents/MacOS/b gives /Apps/B.app.
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") return dir.parent_path().parent_path();
  return dir;
}

std::expected<void, std::string> check_bundle_marker(const fs::path& bundle, std::string_view identifier) {
  const fs::path marker = bundle / kBundleMarker;
  std::error_code error;
  // symlink_status does not follow links, so a marker that is itself a link is refused like a
  // missing one.
  if (!fs::is_regular_file(fs::symlink_status(marker, error)))
    return std::unexpected(bundle.string() + " holds no " + std::string(kBundleMarker) +
                           " marker: not the application's own directory, updates are left to whoever installed it");
  std::ifstream in(marker, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Takes off one line ending, LF or CRLF; any other extra character makes the comparison fail.
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  // Reports a marker that could not be opened as unreadable, where the empty text would otherwise
  // be taken for another application's.
  if (!in.good() && !in.eof()) return std::unexpected("cannot read " + marker.string());
  if (text != identifier)
    return std::unexpected(marker.string() + " names another application; the directory is left alone");
  return {};
}

}  // namespace brimla::update
