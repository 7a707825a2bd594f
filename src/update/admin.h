#pragma once
// The administrator route: when the user may not replace the bundle, a small
// helper shipped inside it runs with rights the system asks for (Linux: pkexec).
// Root is never handed anything it has to trust: the helper reads the staged
// package once, verifies it with its own built-in key and unpacks it itself.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brimla::update {

// The helper's file name, beside the executable in the bundle. Its command line:
//   brimla-update-helper PACKAGE-FILE SIGNATURE VERSION PLATFORM-KEY
// (SIGNATURE: the manifest's Base64 signature; VERSION without leading "v"s).
// Exit status 0 when the release is installed; otherwise the reason on stderr.
inline constexpr std::string_view kHelperName = "brimla-update-helper";

struct AdminRequest {
  std::filesystem::path helper;   // the helper inside the installed bundle
  std::filesystem::path package;  // the staged package file
  std::string signature, version, platform_key;
};

class AdminInstaller {
 public:
  virtual ~AdminInstaller() = default;
  // Runs `request.helper` with administrator rights, every item a separate
  // argument. Blocks until it has ended. Fails with the reason (refused,
  // cancelled, the helper's own message). Any thread.
  virtual std::expected<void, std::string> install(const AdminRequest& request) = 0;
};

// pkexec running the helper; `pkexec` names the program to run.
std::shared_ptr<AdminInstaller> make_pkexec_installer(std::filesystem::path pkexec = "/usr/bin/pkexec");

// Stages `package` in a fresh private temporary directory, asks `installer` to
// install it with the bundle's helper, and removes the staged copy. Any thread.
std::expected<void, std::string> install_as_admin(AdminInstaller& installer, std::string_view package,
                                                  const std::filesystem::path& bundle, std::string signature,
                                                  std::string version, std::string platform_key);

}  // namespace brimla::update
