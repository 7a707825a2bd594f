#include "update/admin.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace brimla::update {

namespace {

// $1: the bundle, $2: its replacement. The old bundle waits beside the new place
// until the move has worked, and goes back when it has not.
constexpr const char* kReplaceScript =
    "set -u\n"
    "bundle=$1 new=$2\n"
    "backup=$(mktemp -d \"$bundle.old.XXXXXX\") || exit 1\n"
    "mv -- \"$bundle\" \"$backup/current_app\" || { rmdir -- \"$backup\"; exit 1; }\n"
    "if mv -- \"$new\" \"$bundle\"; then rm -rf -- \"$backup\"; exit 0; fi\n"
    "mv -- \"$backup/current_app\" \"$bundle\" && rmdir -- \"$backup\"\n"
    "exit 1\n";

class PkexecMover final : public AdminMover {
 public:
  explicit PkexecMover(std::filesystem::path pkexec) : pkexec_(std::move(pkexec)) {}

  std::expected<void, std::string> replace(const std::filesystem::path& bundle,
                                           const std::filesystem::path& replacement) override {
    const std::string program = pkexec_.string(), shell = "/bin/sh", flag = "-c", script = kReplaceScript,
                      name = "sh", from = bundle.string(), to = replacement.string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(shell.c_str()),
                               const_cast<char*>(flag.c_str()),    const_cast<char*>(script.c_str()),
                               const_cast<char*>(name.c_str()),    const_cast<char*>(from.c_str()),
                               const_cast<char*>(to.c_str()),      nullptr};
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0)
      return std::unexpected("cannot run " + program + ": " + std::strerror(error));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return std::unexpected(std::string("cannot wait for the administrator prompt: ") + std::strerror(errno));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return std::unexpected(program + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    return {};
  }

 private:
  std::filesystem::path pkexec_;
};

}  // namespace

std::shared_ptr<AdminMover> make_pkexec_mover(std::filesystem::path pkexec) {
  return std::make_shared<PkexecMover>(std::move(pkexec));
}

}  // namespace brimla::update
