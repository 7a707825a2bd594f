// Drives the real brimla-devhost binary over HTTP on 127.0.0.1.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/documents.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A child process with its standard output and error read through pipes.
class Process {
 public:
  Process(std::vector<std::string> args, const fs::path& config_home) {
    int out[2], err[2];
    // O_CLOEXEC closes the pipe ends in the child at exec. dup2 leaves the flag off its copies, so
    // the devhost keeps just its standard output and error.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffered output that fork
      // copied from the parent; 127 then tells wait() that nothing was started.
      _exit(127);
    }
    // Unless the parent lets go of the write ends, read_error() would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Process() {
    // A child already collected by wait() must not be signalled, since its id may belong to
    // another process by then. One that outlived the limit of wait() has no status yet and is
    // killed here.
    if (pid_ > 0 && !exit_status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // The first line of standard output; nullopt on end of output or after `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char c;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

  std::string read_error() {
    // Blocks until the child has closed its standard error, in practice until it exits, so it
    // belongs after a failed start or after wait().
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

  void signal(int number) { kill(pid_, number); }
  pid_t pid() const { return pid_; }

  // Exit status, or -1 when the process did not exit normally within `limit`.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      usleep(10'000);
    }
    // The child is collected now; setting the status keeps the destructor from killing that id.
    // Death by a signal is reported as -1, the same as a timeout.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *exit_status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::optional<int> exit_status_;
};

// Percent-encodes all but the unreserved characters, as a page's client would.
std::string encode(std::string_view text) {
  // `plugin:window|set_title` becomes `plugin%3Awindow%7Cset_title`.
  std::string out;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      // Room for three characters and the terminating null. The cast to unsigned char matters for
      // bytes above 127: a negative char would print as more than two digits.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      out += escape;
    }
  }
  return out;
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "brimla-devhost-XXXXXX").string();
  return mkdtemp(pattern.data());
}

class Devhost : public ::testing::Test {
 protected:
  // Starts one devhost for all tests of the suite. What a test stores is still there for the
  // others, so tests that count quests compare with a count taken earlier and not with fixed
  // totals.
  static void SetUpTestSuite() {
    config_home_ = new fs::path(make_temp_dir());
    process_ = new Process({BRIMLA_DEVHOST_PATH, "--port", "0"}, *config_home_);
    const auto line = process_->read_line();
    ASSERT_TRUE(line.has_value()) << process_->read_error();
    std::smatch match;
    // The first line printed carries the port and the token the tests need. `match` points into
    // `*line`, so the line has to stay a named variable while its groups are read.
    ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))"))) << *line;
    port_ = std::stoi(match[1]);
    token_ = new std::string(match[2]);
  }
  static void TearDownTestSuite() {
    process_->signal(SIGTERM);
    EXPECT_EQ(process_->wait(), 0);
    delete process_;
    fs::remove_all(*config_home_);
    delete config_home_;
    delete token_;
  }

  static httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }
  static httplib::Headers auth() { return {{"Authorization", "Bearer " + *token_}}; }
  static std::string origin() { return "http://127.0.0.1:" + std::to_string(port_); }

  // The default argument is evaluated at each call, so it picks up the token SetUpTestSuite has
  // found.
  static httplib::Result call(const std::string& command, const Json& args, httplib::Headers headers = auth()) {
    return client().Post("/__ipc/" + encode(command), headers, args.dump(), "application/json");
  }

  static inline Process* process_ = nullptr;
  static inline fs::path* config_home_ = nullptr;
  static inline std::string* token_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(Devhost, ServesTheEmbeddedDocuments) {
  // The expected entry page comes from the embedded documents linked into this test. Paths such as
  // `/quests/abc`, with or without a query, must give that same page.
  const auto entry = brimla::host::serve_document(brimla::host::embedded_documents(), "/");
  ASSERT_TRUE(entry.has_value());
  for (const char* path : {"/", "/index.html", "/quests/abc", "/quests/abc?tab=1", "/?token=x"}) {
    SCOPED_TRACE(path);
    auto response = client().Get(path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(response->body, entry->body);
  }
  // Every other embedded document, with the type the window would give it.
  for (const auto& stored : brimla::host::embedded_documents()) {
    SCOPED_TRACE(std::string(stored.path));
    const auto expected = brimla::host::serve_document(brimla::host::embedded_documents(), stored.path);
    auto response = client().Get(std::string(stored.path));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), expected->media_type);
    EXPECT_EQ(response->body.size(), stored.size);
  }
}

TEST_F(Devhost, RunsQuestCommands) {
  auto listed = call("get_quests", {{"props", {{"filter", "all"}}}});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200) << listed->body;
  EXPECT_TRUE(Json::parse(listed->body).is_array());

  auto added = call("add_quest", {{"props", {{"title", "Water the plants"}}}});
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200) << added->body;
  const Json quest = Json::parse(added->body);
  // The ordered JSON type keeps members as they came, so this compares their order as well as
  // their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : quest.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "completed", "createdAt", "completedAt", "orderIndex",
                                            "parentId", "hasChildren", "children"}));
  EXPECT_EQ(quest["title"], "Water the plants");

  auto fetched = call("get_quest", {{"id", quest["id"]}});
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(Json::parse(fetched->body)["id"], quest["id"]);

  auto listed_again = call("get_quests", {{"props", {{"filter", "all"}}}});
  ASSERT_TRUE(listed_again);
  EXPECT_EQ(Json::parse(listed_again->body).size(), Json::parse(listed->body).size() + 1);
}

TEST_F(Devhost, AnswersErrorsAndRefusals) {
  // Without a `message` a case checks only the status and, for 400, that the body is a JSON
  // string.
  struct Case {
    const char* name;
    std::string command;
    std::string body;
    httplib::Headers headers;
    int status;
    std::optional<std::string> message;  // the JSON string body, when one is fixed
    bool message_is_prefix = false;      // a step message may be followed by its cause
  };
  const std::string own = origin();
  const std::vector<Case> cases = {
      {"missing quest", "get_quest", R"({"id":"0190f5c2-7b1e-7cc3-9d2f-3b8e2a6c1d40"})", auth(), 400,
       "Failed to fetch quests", true},
      {"unknown command", "nope", "{}", auth(), 400, "Command nope not found"},
      {"plugin command", "plugin:window|set_title", R"({"value":"x"})", auth(), 400,
       "Command plugin:window|set_title not allowed by ACL"},
      {"allowed plugin command", "plugin:app|version", "{}", auth(), 200, "0.1.6"},
      {"allowed but not handled here", "plugin:menu|new", "{}", auth(), 400, "Command new not found"},
      // The window's range check: a code beyond int is refused, not cut to another.
      {"exit code out of range", "plugin:process|exit", R"({"code":4294967296})", auth(), 400,
       "invalid args `code` for command `exit`: expected an integer"},
      {"unknown in its group", "plugin:updater|nope", "{}", auth(), 400,
       "Command plugin:updater|nope not allowed by ACL"},
      {"bad argument", "get_quests", R"({"props":{}})", auth(), 400, std::nullopt},
      {"array body", "get_quests", "[]", auth(), 400, std::nullopt},
      {"broken body", "get_quests", "{", auth(), 400, std::nullopt},
      {"empty body", "get_quests", "", auth(), 400, std::nullopt},
      {"wrong token", "get_quests", R"({"props":{"filter":"all"}})", {{"Authorization", "Bearer 0123"}}, 401,
       std::nullopt},
      {"token of another length", "get_quests", R"({"props":{"filter":"all"}})",
       {{"Authorization", "Bearer " + *token_ + "0"}}, 401, std::nullopt},
      {"no token", "get_quests", R"({"props":{"filter":"all"}})", {}, 401, std::nullopt},
      {"foreign host", "get_quests", R"({"props":{"filter":"all"}})",
       {{"Authorization", "Bearer " + *token_}, {"Host", "evil.example:" + std::to_string(port_)}}, 403, std::nullopt},
      {"foreign origin", "get_quests", R"({"props":{"filter":"all"}})",
       {{"Authorization", "Bearer " + *token_}, {"Origin", "http://evil.example"}}, 403, std::nullopt},
      {"null origin", "get_quests", R"({"props":{"filter":"all"}})",
       {{"Authorization", "Bearer " + *token_}, {"Origin", "null"}}, 403, std::nullopt},
      {"own origin", "get_quests", R"({"props":{"filter":"all"}})",
       {{"Authorization", "Bearer " + *token_}, {"Origin", own}}, 200, std::nullopt},
      {"own name", "get_quests", R"({"props":{"filter":"all"}})",
       {{"Authorization", "Bearer " + *token_}, {"Host", "localhost:" + std::to_string(port_)}}, 200, std::nullopt},
  };
  // 4294967296 is 2 to the power of 32: cut to 32 bits it would be 0, the code of a successful
  // exit. The token with an extra `0` starts with the right one, so a comparison by prefix would
  // let it in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = client().Post("/__ipc/" + encode(c.command), c.headers, c.body,
                                  "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << response->body;
    if (c.status == 400) {
      // With exceptions turned off a malformed body parses to a discarded value, which is no
      // string, so the case fails with the body printed.
      EXPECT_TRUE(Json::parse(response->body, nullptr, false).is_string()) << response->body;
    }
    if (c.message) {
      const std::string text = Json::parse(response->body).get<std::string>();
      EXPECT_EQ(c.message_is_prefix ? text.substr(0, c.message->size()) : text, *c.message);
    }
  }
}

TEST_F(Devhost, RefusesDocumentsToForeignHostsAndOrigins) {
  // No token is sent. The second and third entries have a loopback name but another port, which is
  // enough to be foreign.
  const std::vector<httplib::Headers> foreign = {
      {{"Host", "evil.example"}},
      {{"Host", "127.0.0.1:1"}},
      {{"Origin", "http://localhost:1"}},
  };
  for (const auto& headers : foreign) {
    auto response = client().Get("/", headers);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
  }
}

// Peak resident memory of a process, in KiB, from /proc.
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // VmHWM is the high-water mark, so a rise between two readings shows even if the memory was
  // given back. stol skips the blanks before the number and stops at the unit. Without such a
  // line, or without the process, the result is -1.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Streams a chunked body of up to `total` bytes until the devhost answers;
// returns the answer's status (0: none).
int stream_chunked(int port, const std::string& head, std::size_t total) {
  const int fd = connect_to(port);
  if (fd < 0) return 0;
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  // Hexadecimal 10000 is 65536, so each piece carries 64 KiB, and 128 MiB takes up to 2048 of
  // them.
  const std::string piece = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  pollfd readable{fd, POLLIN, 0};
  // poll with no wait looks for an answer before each piece, so the streaming stops soon after a
  // refusal. The closing chunk of size zero is never sent, so an answer cannot be the result of a
  // complete body.
  for (std::size_t sent = 0; sent < total && poll(&readable, 1, 0) == 0; sent += 0x10000)
    if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) break;
  std::string answer;
  char buffer[4096];
  while (answer.find("\r\n") == std::string::npos && poll(&readable, 1, 30'000) > 0) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  // `HTTP/1.1 413` is 12 characters long with the status at offset 9; anything not longer than
  // that, as after a reset, counts as no answer.
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

// A chunked body has the same 1 MiB cap as any other, and without the token
// none of it is read: the devhost's memory stays small either way.
TEST_F(Devhost, ChunkedBodiesOverTheCapAreRefusedWithoutBeingKept) {
  const long before = peak_kib(process_->pid());
  ASSERT_GT(before, 0);
  const std::string head = "POST /__ipc/add_quest HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
  struct Case {
    const char* name;
    std::string headers;
    int status;
  } cases[] = {
      {"without the token", "\r\n", 401},
      {"with the token", "Authorization: Bearer " + *token_ + "\r\n\r\n", 413},
  };
  auto count = [] { return Json::parse(call("get_quests", {{"props", {{"filter", "all"}}}})->body).size(); };
  const auto quests = count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stream_chunked(port_, head + c.headers, std::size_t{128} << 20), c.status);
  }
  EXPECT_EQ(count(), quests);
  const long after = peak_kib(process_->pid());
  std::printf("[ memory   ] devhost peak %ld KiB before, %ld KiB after 2 x 128 MiB offered\n", before, after);
  // The two cases offer 256 MiB; a rise of 16 MiB leaves room for normal work but not for keeping
  // the bodies.
  EXPECT_LT(after - before, 16 * 1024) << "the devhost kept what it was sent";
}

TEST(DevhostProcess, StopsWithStatusZeroOnSigterm) {
  const fs::path home = make_temp_dir();
  {
    Process process({BRIMLA_DEVHOST_PATH, "--token", "secret-token"}, home);
    const auto line = process.read_line();
    ASSERT_TRUE(line.has_value()) << process.read_error();
    EXPECT_TRUE(std::regex_match(*line, std::regex(R"(http://127\.0\.0\.1:\d+/\?token=secret-token)"))) << *line;
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait(), 0);
  }
  // The database lives where the application keeps it.
  EXPECT_TRUE(fs::exists(home / "com.brimla.app" / "brimla.sqlite"));
  fs::remove_all(home);
}

// Connections that send a header line now and then hold no worker: a normal
// call is answered meanwhile, and SIGTERM ends the devhost at once.
TEST(DevhostProcess, SlowClientsHoldNeitherCallsNorTheExit) {
  const fs::path home = make_temp_dir();
  Process process({BRIMLA_DEVHOST_PATH, "--token", "t"}, home);
  const auto line = process.read_line();
  ASSERT_TRUE(line.has_value()) << process.read_error();
  // The last colon is the one before the port, as the token `t` has none, and stoi stops at the
  // slash: `:43210/?token=t` gives 43210.
  const int port = std::stoi(line->substr(line->rfind(':') + 1));
  std::vector<int> slow;
  for (int i = 0; i < 24; ++i) {
    slow.push_back(connect_to(port));
    ASSERT_GE(slow.back(), 0);
    // The head is never completed: only header lines follow, not the empty line that would end it.
    // 16 and 11 are the lengths of the two texts sent.
    send(slow.back(), "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
  }
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    while (trickling) {
      for (const int fd : slow) send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20, 0);
  auto answer = client.Post("/__ipc/add_quest", {{"Authorization", "Bearer t"}},
                            R"({"props":{"title":"while slow clients wait"}})", "application/json");
  EXPECT_TRUE(answer && answer->status == 200);
  // The trickle goes on during the shutdown, so the exit cannot owe anything to the slow clients
  // leaving.
  process.signal(SIGTERM);
  EXPECT_EQ(process.wait(std::chrono::seconds(20)), 0) << "SIGTERM waited for the slow clients";
  trickling = false;
  trickle.join();
  // Closed after the join, as a closed number could be reused while the thread still sends to it.
  for (const int fd : slow) close(fd);
  fs::remove_all(home);
}

TEST(DevhostProcess, FailsStartWithStatus101WhenTheDatabaseCannotBeSetUp) {
  const fs::path home = make_temp_dir();
  std::ofstream(home / "com.brimla.app") << "a file where the directory belongs";
  Process process({BRIMLA_DEVHOST_PATH}, home);
  EXPECT_EQ(process.wait(), 101);
  EXPECT_NE(process.read_error().find("Couldn't create app config dir"), std::string::npos);
  fs::remove_all(home);
}

}  // namespace

namespace {

// What the acknowledged writes say is stored: id -> (title, parent id or "").
using Stored = std::map<std::string, std::pair<std::string, std::string>>;

Stored read_stored(const fs::path& file, std::string& problems) {
  Stored rows;
  sqlite3* db = nullptr;
  // Read-write, because the killed process can leave a write-ahead log that SQLite recovers on the
  // next open. Without the create flag a missing file is an error and not a new empty database.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    problems += "cannot open the database; ";
    sqlite3_close(db);
    return rows;
  }
  // Runs one statement and passes its rows on. If it cannot be prepared, the pointer stays null:
  // the loop is skipped, and finalizing null does nothing.
  auto each = [&](const char* sql, auto on_row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) problems += std::string(sql) + " failed; ";
    while (statement && sqlite3_step(statement) == SQLITE_ROW) on_row(statement);
    sqlite3_finalize(statement);
  };
  auto text = [](sqlite3_stmt* s, int column) {
    // Copied because the text is valid only until the next step; NULL becomes an empty string.
    const auto* value = sqlite3_column_text(s, column);
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  std::string integrity;
  // A sound file gives the single row `ok`; other rows describe damage and are joined into the
  // report.
  each("PRAGMA integrity_check", [&](sqlite3_stmt* s) { integrity += text(s, 0); });
  if (integrity != "ok") problems += "integrity_check: " + integrity + "; ";
  std::string ledger;
  each("SELECT version, success FROM _brimla_migrations", [&](sqlite3_stmt* s) {
    ledger += text(s, 0) + ":" + text(s, 1) + " ";
  });
  // Exactly one migration, marked successful, is expected; a second row would lengthen the text
  // and be reported.
  if (ledger != "20250316134837:1 ") problems += "ledger: " + ledger + "; ";
  std::string mode;
  each("PRAGMA journal_mode", [&](sqlite3_stmt* s) { mode = text(s, 0); });
  if (mode != "wal") problems += "journal mode " + mode + "; ";
  each("SELECT id, title, coalesce(parent_id, '') FROM quests", [&](sqlite3_stmt* s) {
    rows[text(s, 0)] = {text(s, 1), text(s, 2)};
  });
  sqlite3_close(db);
  return rows;
}

void erase_subtree(Stored& stored, const std::string& root) {
  // Walks down from the root with a list of ids still to do. With a above b above c, a is erased
  // and b queued, then b is erased and c queued: a child's row names its parent by id, so it is
  // found after the parent is gone. The root must not be empty, since top-level quests have an
  // empty parent and would all be taken.
  std::vector<std::string> open{root};
  while (!open.empty()) {
    const std::string id = open.back();
    open.pop_back();
    stored.erase(id);
    for (const auto& [child, row] : stored)
      if (row.second == id) open.push_back(child);
  }
}

}  // namespace

// Random writes through the devhost, SIGKILL at a random moment, and after every
// restart: an intact file, its ledger, and every acknowledged write (the one call
// in flight at the kill may or may not have happened). BRIMLA_CRASH_ROUNDS sets
// the number of rounds (make soak runs many).
TEST(DevhostCrash, AcknowledgedWritesSurviveSigkill) {
  const char* rounds_text = std::getenv("BRIMLA_CRASH_ROUNDS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 20;
  const fs::path home = make_temp_dir();
  const fs::path file = home / "com.brimla.app" / "brimla.sqlite";
  std::mt19937 random(std::random_device{}());
  Stored model;
  int acknowledged = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Process process({BRIMLA_DEVHOST_PATH, "--token", "t"}, home);
    const auto line = process.read_line();
    ASSERT_TRUE(line.has_value()) << process.read_error();
    const int port = std::stoi(line->substr(line->rfind(':') + 1));
    // The delay counts from the printed start line, so that the kill falls among the writes. It is
    // drawn in this thread, before the new one starts, so the generator is not shared.
    std::thread killer([&process, delay = std::uniform_int_distribution<int>(20, 300)(random)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      process.signal(SIGKILL);
    });

    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(10, 0);
    std::optional<Stored> in_flight_after;  // the model if the call in flight took effect
    std::optional<std::pair<std::string, std::string>> in_flight_add;
    for (;;) {
      std::vector<std::string> ids;
      for (const auto& [id, row] : model) ids.push_back(id);
      auto any_id = [&] { return ids[random() % ids.size()]; };
      // Of ten picks four add, three update, one reorders and two delete. An empty model always
      // adds, as the others need an id and any_id() would divide by zero.
      const int pick = ids.empty() ? 0 : static_cast<int>(random() % 10);
      const std::string title = "t" + std::to_string(random());
      std::string command;
      Json args;
      // The expected effect is worked out on a copy, and the model takes it over only once the
      // answer is 200.
      Stored after = model;
      in_flight_add.reset();
      if (pick < 4) {
        const std::string parent = !ids.empty() && random() % 2 ? any_id() : "";
        command = "add_quest";
        args = {{"props", {{"title", title}, {"parent_id", parent.empty() ? Json() : Json(parent)}}}};
        // The new id is known only from the answer. If that never comes, title and parent have to
        // identify the quest.
        in_flight_add = std::make_pair(title, parent);
      } else if (pick < 7) {
        const std::string id = any_id();
        command = "update_quest";
        args = {{"props", {{"id", id}, {"data", {{"title", title}, {"completed", random() % 2 == 0}}}}}};
        // The model follows titles and parents only; whether a quest is completed is not compared,
        // and a reorder leaves the model as it is.
        after[id].first = title;
      } else if (pick < 8) {
        command = "update_quests_order";
        std::vector<std::string> order = ids;
        std::shuffle(order.begin(), order.end(), random);
        args = {{"props", {{"ids", order}}}};
      } else {
        const std::string id = any_id();
        command = "delete_quest";
        args = {{"props", {{"id", id}}}};
        erase_subtree(after, id);
      }
      // Noted before the request leaves, because after a kill this is all that tells what it would
      // have done.
      in_flight_after = after;
      auto answer = client.Post("/__ipc/" + command, {{"Authorization", "Bearer t"}}, args.dump(), "application/json");
      if (!answer) break;  // killed
      if (answer->status != 200) {
        ADD_FAILURE() << command << " answered " << answer->status << " " << answer->body;
        break;
      }
      if (command == "add_quest") {
        const Json quest = Json::parse(answer->body);
        after[quest["id"].get<std::string>()] = {title, in_flight_add->second};
      }
      model = std::move(after);
      ++acknowledged;
    }
    // The killer uses `process`, so it is joined first. Waiting then collects the dead child, and
    // its hold on the database is gone before the file is read.
    killer.join();
    process.wait();

    std::string problems;
    Stored found = read_stored(file, problems);
    EXPECT_EQ(problems, "");
    // The call in flight at the kill: either not applied, or applied whole.
    if (found != model) {
      // Suppose the model holds a, and adding `t5` at the top level was in flight. If the file
      // holds a and an unknown x titled `t5`, x is added to `applied` and both match. An unknown
      // quest with another title or parent is not added, and the comparison fails.
      Stored applied = *in_flight_after;
      if (in_flight_add)
        for (const auto& [id, row] : found)
          if (!model.contains(id) && row == *in_flight_add) applied[id] = row;
      ASSERT_EQ(found, applied) << "an acknowledged write is missing or a write was half done";
    }
    // What the file holds is the starting point for the next round, including a write that landed
    // without an answer.
    model = std::move(found);
  }
  std::printf("[ crash    ] %d rounds, %d acknowledged writes, %zu quests at the end\n", rounds, acknowledged,
              model.size());
  fs::remove_all(home);
}
