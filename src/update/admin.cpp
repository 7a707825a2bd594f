/*
 * Hands an update package to a helper program that runs with administrator rights.
 * install_as_admin finds the helper in the bundle, writes the package bytes to a temporary file
 * and calls the installer with that path. The pkexec installer starts the process, collects its
 * stderr through a pipe, waits for it to end and turns the exit status into success or an error
 * text. The staged file must exist until the installer returns, so it is removed only afterwards.
 */
#include "update/admin.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors/with_cause.h"

extern char** environ;

namespace brimla::update {

namespace fs = std::filesystem;

namespace {

using Error = std::unexpected<std::string>;

// What the helper and pkexec say on stderr is kept up to this size.
constexpr std::size_t kMaxMessage = 4096;

// Owns one descriptor, with -1 for none. Copying is disabled because two owners would close the
// same number twice, and reset may be called early since the destructor then finds -1.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class PkexecInstaller final : public AdminInstaller {
 public:
  explicit PkexecInstaller(fs::path pkexec) : pkexec_(std::move(pkexec)) {}

  std::expected<void, std::string> install(const AdminRequest& request) override {
    const std::string program = pkexec_.string(), helper = request.helper.string(), package = request.package.string();
    // The pointers borrow from the local strings and from request, which outlive the spawn. No
    // shell is involved, so spaces in a path do not split an argument. The null ends the list.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(helper.c_str()),
                               const_cast<char*>(package.c_str()),
                               const_cast<char*>(request.signature.c_str()),
                               const_cast<char*>(request.version.c_str()),
                               const_cast<char*>(request.platform_key.c_str()),
                               nullptr};
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the dup2 action below makes a
    // copy on stderr without that flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Error(errno_text("cannot start the administrator prompt"));
    Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return Error("cannot run " + program + ": " + std::strerror(spawned));
    // The parent must drop its write end, or the read loop below would never see end of file.
    write_end.reset();

    std::string message;
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Reading goes on past the size limit and the surplus is dropped, so that a talkative child
      // does not block on a full pipe. With 4000 bytes held and 512 read, 96 are kept.
      if (message.size() < kMaxMessage) message.append(buffer, std::min<std::size_t>(n, kMaxMessage - message.size()));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return Error(errno_text("cannot wait for the administrator prompt"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    // A child ended by a signal has no exit status and is reported as -1.
    return Error(with_cause(
        program + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1), message));
  }

 private:
  fs::path pkexec_;
};

}  // namespace

std::shared_ptr<AdminInstaller> make_pkexec_installer(fs::path pkexec) {
  return std::make_shared<PkexecInstaller>(std::move(pkexec));
}

std::expected<void, std::string> install_as_admin(AdminInstaller& installer, std::string_view package,
                                                  const fs::path& bundle, std::string signature, std::string version,
                                                  std::string platform_key) {
  std::error_code error;
  // The helper of the installed bundle, by its real path: that is what the prompt names.
  const fs::path helper = fs::canonical(bundle, error) / kHelperName;
  // The error from canonical is tested first, before is_regular_file overwrites it.
  if (error || !fs::is_regular_file(helper, error))
    return Error("the installed application has no " + std::string(kHelperName) +
                 " to install the update with administrator rights");
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return Error("cannot find a temporary directory: " + error.message());
  std::string pattern = (temp / "brimla-update-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself and creates the directory with mode 0700, so the
  // final path is read from pattern afterwards.
  if (!::mkdtemp(pattern.data())) return Error(errno_text("cannot create a temporary directory"));
  const fs::path staging(pattern);
  const fs::path file = staging / "package.tar.gz";

  std::expected<void, std::string> result;
  {
    // O_EXCL makes the open fail if the name already exists. The enclosing block closes the file
    // before the installer is called.
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) result = Error(errno_text("cannot stage the package"));
    // A write may take fewer bytes than asked, so done advances by what was taken. The first
    // failure turns result false and ends the loop.
    for (std::size_t done = 0; result && done < package.size();) {
      const ssize_t n = ::write(out.get(), package.data() + done, package.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = Error(errno_text("cannot stage the package"));
      else done += static_cast<std::size_t>(n);
    }
  }
  if (result)
    result = installer.install({helper, file, std::move(signature), std::move(version), std::move(platform_key)});
  // Runs after failures as well as success; a failed removal does not change the result.
  fs::remove_all(staging, error);
  return result;
}

}  // namespace brimla::update
