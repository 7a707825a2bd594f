/*
 * Runs a CalDAV server and a scripted client as child processes, so that sync tests talk to real
 * programs. The server object writes its config and users file to a temporary directory, sends the
 * child's output to a log and polls that log for the port, so its URL is known only once the
 * constructor has succeeded. A phone is then built from that URL and the credentials, and trades
 * one line of JSON per request and answer over two pipes. Failures are recorded through gtest
 * without throwing, so a test may go on with an empty URL or a null answer.
 */
#include "sync/radicale.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "sync/caldav.h"

extern char** environ;

namespace brimla::sync::testing_support {

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// argv borrows the characters of `args`, which must outlive the call. posix_spawn does not search
// PATH, so args[0] has to be a full path. A failed start gives -1, which end() ignores.
pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The guard matters: kill() with 0 signals our own process group, and with -1 every process we may
// signal. Waiting afterwards reaps the child, so no zombie is left.
void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

Radicale::Radicale(std::string user, std::string password)
    : storage_(dir_ / "storage"), user_(std::move(user)), password_(std::move(password)) {
  std::ofstream(dir_ / "users") << user_ << ":" << password_ << "\n";
  // Port 0 lets the kernel pick a free port, so servers running side by side do not collide. The
  // real port is then known only from the log.
  std::ofstream(dir_ / "config") << "[server]\nhosts = 127.0.0.1:0\n"
                                 << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << (dir_ / "users").string()
                                 << "\nhtpasswd_encryption = plain\ndelay = 0\n"
                                 << "[rights]\ntype = owner_only\n"
                                 << "[storage]\nfilesystem_folder = " << storage_.string() << "\n"
                                 << "[web]\ntype = none\n[logging]\nlevel = info\n";
  const auto log = dir_ / "log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Has to follow the open above: descriptor 2 becomes a copy of 1, which by then is the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_ = spawn({"/usr/bin/radicale", "-C", (dir_ / "config").string()}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ <= 0) {
    ADD_FAILURE() << "cannot start radicale";
    return;
  }
  const std::regex listening(R"(Listening on '\[?127\.0\.0\.1\]?:(\d+)')");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch match;
    const std::string text = read_file(log);
    if (std::regex_search(text, match, listening)) {
      url_ = "http://127.0.0.1:" + match[1].str() + "/";
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped here and its pid may be used again, so the destructor must not
      // signal it.
      pid_ = -1;
      ADD_FAILURE() << "radicale ended: " << text;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "radicale did not start listening: " << read_file(log);
}

Radicale::~Radicale() { end(pid_); }

std::string Radicale::make_collection(const std::string& name) {
  caldav::Client client(user_, password_);
  auto made = client.make_collection(url_ + user_ + "/", name);
  EXPECT_TRUE(made) << made.error().text;
  return made ? made->url : std::string();
}

Phone::Phone(const Radicale& server, const std::string& collection) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child drops the parent's ends. If it kept the write end of its own input, it would never
  // see end of file.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_ = spawn({"/usr/bin/python3", std::string(BRIMLA_SYNC_TEST_DIR) + "/phone.py", server.url(), server.user(),
                server.password(), collection},
               &actions);
  posix_spawn_file_actions_destroy(&actions);
  // Without closing the child's ends here, our own copy of out[1] would keep read() in call()
  // blocked after the phone has died.
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  if (pid_ <= 0) ADD_FAILURE() << "cannot start the phone";
}

Phone::~Phone() {
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  end(pid_);
}

// Sends one line and blocks until a whole line has come back. A read may bring part of a line or
// more than one, so bytes after the newline stay in pending_ for the next call.
nlohmann::json Phone::call(nlohmann::json request) {
  const std::string line = request.dump() + "\n";
  if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    ADD_FAILURE() << "the phone does not listen";
    return nullptr;
  }
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      // With exceptions off, bad JSON becomes a discarded value. That is no object, so it ends in
      // the failure below.
      auto answer = nlohmann::json::parse(pending_.substr(0, newline), nullptr, false);
      pending_.erase(0, newline + 1);
      if (answer.is_object() && answer.contains("ok")) return answer["ok"];
      ADD_FAILURE() << "phone " << request.dump() << ": " << answer.dump();
      return nullptr;
    }
    char buffer[4096];
    const ssize_t got = read(from_, buffer, sizeof buffer);
    if (got <= 0) {
      ADD_FAILURE() << "the phone stopped";
      return nullptr;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::map<std::string, nlohmann::json> Phone::tasks() {
  std::map<std::string, nlohmann::json> out;
  // A failed request answers null, which is no array, so the caller gets an empty map.
  auto list = call({{"op", "list"}});
  if (list.is_array())
    for (auto& task : list) out[task["uid"].get<std::string>()] = task;
  return out;
}

}  // namespace brimla::sync::testing_support
