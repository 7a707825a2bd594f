/*
 * Checks that passwords are kept in the desktop's Secret Service, and only in memory when there is
 * none. The first test points the session bus address at a socket that does not exist. The second
 * starts a private bus and then a keyring daemon on it, and saves in a loop until the daemon takes
 * the password. In both, a second store object stands for a new run of the program, which can know
 * only what was really stored. Both set the bus address before they use a store.
 */
#include "sync/secrets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace brimla::sync {
namespace {

using brimla::testing::TempDir;

// Sets an environment variable for the scope.
class ScopedEnv {
 public:
  // Keeps the bare pointer to the name, so the name must outlive the object, as a string literal
  // does. An unset `previous_` means that the variable did not exist, which differs from an empty
  // value and is undone with unsetenv.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) setenv(name_, previous_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The child gets exactly `environment` and inherits nothing from the test's own, so a real
// session's bus address cannot leak in. With a stdin_fd of -1 it keeps our standard input.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& environment, int stdin_fd = -1,
            const std::string& log = "/dev/null") {
  std::vector<char*> argv, envp;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry close-on-exec, so the child keeps this end of a pipe
  // opened with O_CLOEXEC while the original descriptors close.
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// A D-Bus session of our own (no service activation) with gnome-keyring's
// Secret Service on it, its login keyring made and unlocked in a temp dir.
class PrivateKeyring {
 public:
  PrivateKeyring() {
    const auto socket = dir_ / "bus";
    address_ = "unix:path=" + socket.string();
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
        << "<listen>" << address_ << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
        << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
        << "</policy></busconfig>\n";
    bus_ = start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + (dir_ / "bus.conf").string()}, {});
    // The keyring daemon needs the bus, so its socket has to be there first. The wait lasts at
    // most 500 times 10 ms, or 5 s, and then goes on regardless; a dead bus shows up later as a
    // save that does not succeed.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::create_directories(dir_ / "run");
    // The runtime directory has to belong to its owner alone, as the XDG rules for XDG_RUNTIME_DIR
    // demand.
    chmod((dir_ / "run").c_str(), 0700);
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;  // the daemon must see the end of its input
    keyring_ = start({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                     {"DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + dir_.path().string(),
                      "XDG_DATA_HOME=" + (dir_ / "data").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string()},
                     in[0], (dir_ / "keyring.log").string());
    close(in[0]);
    // The login keyring's password, then end of input: it is made and unlocked.
    (void)!write(in[1], "test", 4);
    close(in[1]);
  }
  ~PrivateKeyring() {
    // The keyring goes first because it is a client of the bus.
    stop(keyring_);
    stop(bus_);
  }
  const std::string& address() const { return address_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string address_;
  pid_t bus_ = -1, keyring_ = -1;
};

// Before any test of this process reaches a real bus (GDBus keeps the first).
TEST(Secrets, WithoutASecretServiceKeepsThePasswordInMemoryOnly) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  SecretServiceStore store("com.brimla.test");
  // False says that the password did not reach a Secret Service. The same object still finds it
  // below, so the session can go on.
  EXPECT_FALSE(store.save("https://dav.example/", "anna", "s3cret"));
  EXPECT_EQ(store.find("https://dav.example/", "anna"), "s3cret");
  EXPECT_EQ(store.find("https://dav.example/", "bob"), std::nullopt);
  // A new run knows nothing of it.
  SecretServiceStore next_run("com.brimla.test");
  EXPECT_EQ(next_run.find("https://dav.example/", "anna"), std::nullopt);
  store.forget("https://dav.example/", "anna");
  EXPECT_EQ(store.find("https://dav.example/", "anna"), std::nullopt);
}

TEST(Secrets, KeepsThePasswordInTheSecretService) {
  PrivateKeyring keyring;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address());
  SecretServiceStore store("com.brimla.test");
  bool saved = false;
  // The daemon may not be answering on the bus yet when the first save comes, so failed saves are
  // repeated for up to 20 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!saved && std::chrono::steady_clock::now() < deadline) {
    saved = store.save("https://dav.example/", "anna", "s3cret \"quoted\" ü");
    if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::ifstream log(keyring.dir() / "keyring.log");
  ASSERT_TRUE(saved) << "gnome-keyring did not take the password: " << std::string(std::istreambuf_iterator<char>(log), {});
  SecretServiceStore next_run("com.brimla.test");
  // The quotes and the non-ASCII letter must come back unchanged. This object did not save
  // anything itself, so the value can only come from the service.
  EXPECT_EQ(next_run.find("https://dav.example/", "anna"), "s3cret \"quoted\" ü");
  EXPECT_EQ(next_run.find("https://dav.example/", "other"), std::nullopt);
  next_run.forget("https://dav.example/", "anna");
  // The first store must not answer from memory what another one has removed from the service.
  EXPECT_EQ(store.find("https://dav.example/", "anna"), std::nullopt);
  // Drops libsecret's shared service proxy before the private bus it belongs to is stopped at the
  // end of the scope.
  secret_service_disconnect();
}

}  // namespace
}  // namespace brimla::sync
