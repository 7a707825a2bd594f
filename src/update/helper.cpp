/*
 * The installing side of the administrator route: it decides whether a staged package may replace
 * the bundle, and then replaces it. The cheap checks on platform, version and bundle marker come
 * first, then the package is read into memory, verified and unpacked from that same memory. The
 * first failure ends the run with its reason, and nothing is handed to install_package before
 * every check has passed.
 */
#include "update/helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "update/bundle.h"
#include "update/install.h"
#include "update/release.h"
#include "update/semver.h"

namespace brimla::update {

namespace fs = std::filesystem;

namespace {

using Error = std::unexpected<std::string>;

// The whole file at `path`: a regular file (never a link, FIFO or device),
// no larger than `limit` bytes.
std::expected<std::string, std::string> read_package(const fs::path& path, std::uint64_t limit) {
  // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
  // hanging on a FIFO without a writer. The type is checked afterwards on the open descriptor, so
  // it describes the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error("cannot open the package " + path.string() + ": " + std::strerror(errno));
  std::expected<std::string, std::string> out{std::string()};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    out = Error("cannot look at the package: " + std::string(std::strerror(errno)));
  } else if (!S_ISREG(st.st_mode)) {
    out = Error("the package " + path.string() + " is not a regular file");
  } else {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out = Error("cannot read the package: " + std::string(std::strerror(errno)));
        break;
      }
      if (n == 0) break;
      // Checked before appending, so out never grows past the limit; a limit of 0 means none. With
      // a limit of 100000, 65536 bytes held and 34465 more read, the package is refused.
      if (limit > 0 && out->size() + static_cast<std::size_t>(n) > limit) {
        out = Error("the package is larger than the limit of " + std::to_string(limit) + " bytes");
        break;
      }
      out->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<void, std::string> helper_install(const HelperSettings& settings, const fs::path& package_file,
                                                std::string_view signature, std::string_view version,
                                                std::string_view platform_key,
                                                const std::function<void(const std::string&)>& log) {
  if (platform_key != settings.platform_key)
    return Error("the package is for " + std::string(platform_key) + ", this installation is " + settings.platform_key);
  auto wanted = parse_version(version);
  if (!wanted) return Error("invalid version `" + std::string(version) + "`: " + wanted.error());
  auto installed = parse_version(settings.current_version);
  if (!installed) return Error("invalid installed version: " + installed.error());
  // An equal version is refused too, so this route neither reinstalls nor downgrades.
  if (compare_versions(*wanted, *installed) <= 0)
    return Error("refusing " + std::string(version) + ": it is not newer than the installed " + settings.current_version);
  if (auto own = check_bundle_marker(settings.bundle, settings.identifier); !own) return Error(own.error());

  // Read once: what is verified is exactly what is unpacked.
  auto package = read_package(package_file, settings.max_package);
  if (!package) return Error(package.error());
  // The requested version and platform key go into the verification along with the bytes,
  // signature and public key. This must stay ahead of install_package, which changes the bundle.
  if (auto verified = verify_release(*package, signature, settings.pubkey, version, platform_key); !verified)
    return Error(verified.error());
  if (auto done = install_package(*package, settings.bundle, log); !done) return Error(done.error().message);
  return {};
}

}  // namespace brimla::update
