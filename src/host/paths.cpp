/*
 * Finds the user's configuration directory from the environment, with the password database as the
 * fallback for the home directory. The path is only composed here, not created or checked for
 * existence.
 */
#include "host/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace brimla::host {

namespace {
std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset; otherwise the result would be a relative path such as
  // ".config".
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return std::filesystem::path(entry->pw_dir);
  return std::nullopt;
}
}  // namespace

std::optional<std::filesystem::path> config_dir() {
#if defined(__APPLE__)
  if (auto home = home_dir()) return *home / "Library" / "Application Support";
  return std::nullopt;
#else
  // XDG: only an absolute value counts; a relative one is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
#endif
}

}  // namespace brimla::host
