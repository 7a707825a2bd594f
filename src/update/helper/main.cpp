// brimla-update-helper PACKAGE-FILE SIGNATURE VERSION PLATFORM-KEY
//
// The root side of the administrator route, run only through pkexec by the
// application when the user may not replace its bundle. It replaces the bundle
// it lives in with the package, after checking everything itself with the key,
// identity and platform built into it (see update/helper.h). Exit status 0 when
// installed, 1 with the reason on stderr otherwise, 2 for a wrong command line.

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "host/config.h"
#include "update/admin.h"
#include "update/bundle.h"
#include "update/helper.h"
#include "update/updater.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", std::string(brimla::update::kHelperName).c_str(), message.c_str());
  return 1;
}

int run(int argc, char** argv) {
  namespace update = brimla::update;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PACKAGE-FILE SIGNATURE VERSION PLATFORM-KEY\n",
                 std::string(update::kHelperName).c_str());
    return 2;
  }
  const auto& config = brimla::host::builtin_host_config();
  if (!config) return fail("invalid built-in configuration: " + config.error());
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find where the helper lives: " + error.message());

  update::HelperSettings settings;
  settings.pubkey = config->updater.pubkey;
  settings.identifier = config->identity.identifier;
  settings.current_version = config->identity.version;
  settings.platform_key = update::platform_key(update::build_target(), update::build_arch());
  settings.bundle = self.parent_path();
  settings.max_package = update::kMaxPackageBytes;
  auto log = [](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", std::string(update::kHelperName).c_str(), line.c_str());
  };
  if (auto installed = update::helper_install(settings, argv[1], argv[2], argv[3], argv[4], log); !installed)
    return fail(installed.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // What root creates is never writable by others, whatever umask it was given.
  ::umask(022);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
