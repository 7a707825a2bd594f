// The devhost's HTTP transport in process, over real loopback sockets, with the
// real bridge and quest commands: what a hostile or careless client can do.

#include "devhost/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>

#include "commands/dispatcher.h"
#include "db/db_connection.h"
#include "host/acl.h"
#include "host/channels.h"
#include "host/plugins/event.h"
#include "support/quest_db.h"

namespace brimla::devhost {
namespace {

using host::Json;
using namespace std::chrono_literals;

// A raw client: sends exactly the bytes it is given.
class Client {
 public:
  // A failed connect is recorded, not asserted, so that a test can also check that a port no
  // longer accepts anyone.
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  // False once the server has closed or reset the connection.
  bool send(std::string_view bytes) {
    // One call may take only part of the bytes, so the rest is sent again until none is left.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test program.
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // True when an answer (or the end) can be read now.
  bool readable(std::chrono::milliseconds wait = 0ms) {
    pollfd fd{fd_, POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(wait.count())) > 0;
  }

  // Reads one answer: status and body (by Content-Length). Status 0 when the
  // connection ended first or nothing came within `limit`.
  std::pair<int, std::string> answer(std::chrono::milliseconds limit = 20s) {
    // The deadline is fixed once, so a server that sends a few bytes at a time cannot stretch the
    // wait. The buffer is searched before the socket is read, because an earlier call may already
    // have received this answer behind its own.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto head_end = in_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::string head = in_.substr(0, head_end);
        std::size_t length = 0;
        if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
        if (in_.size() >= head_end + 4 + length) {
          // In `HTTP/1.1 404 Not Found` the status starts at offset 9 and has three digits.
          const int status = std::stoi(head.substr(9, 3));
          std::string body = in_.substr(head_end + 4, length);
          // Removes just this answer; bytes of a following pipelined answer stay for the next
          // call.
          in_.erase(0, head_end + 4 + length);
          return {status, body};
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !readable(left)) return {0, ""};
      char buffer[65536];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return {0, ""};
      in_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // True when the server ends the connection within `limit`.
  bool ends(std::chrono::milliseconds limit = 20s) {
    // Answers still arriving are read and dropped, since the end can only be seen behind them. A
    // reset counts as an end just like an orderly close, while silence until the deadline does
    // not.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !readable(left)) return false;
      char buffer[4096];
      if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string in_;
};

// Splits a body into HTTP chunks: a hexadecimal size line, the bytes, a line end, and last a chunk
// of size zero. With piece 2, `abc` becomes 2, `ab`, 1, `c`, 0 and an empty line. An empty body
// gives the closing chunk alone.
std::string chunked(std::string_view body, std::size_t piece = 4096) {
  std::string out;
  char size[32];
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const auto part = body.substr(at, piece);
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out.append(size).append(part).append("\r\n");
  }
  return out + "0\r\n\r\n";
}

class DevhostServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free one. It has to be read back before the bridge and the
    // routes are built, as both are given the port.
    auto server = HttpServer::listen(0, limits());
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    port_ = server_->port();
    state_->manage(DbConnection{db_.shared_pool()});
    auto acl = host::Acl::builtin();
    ASSERT_TRUE(acl) << acl.error();
    auto bridge = std::make_shared<host::Bridge>(own_origins(port_), *acl);
    auto channels = std::make_shared<host::ChannelRegistry>(tasks_.get_executor());
    bridge->add_plugin(host::make_event_plugin(std::make_shared<host::EventBus>(), channels));
    bridge->set_dispatcher(commands::make_dispatcher(tasks_.get_executor(), state_));
    // The lambda holds the handlers itself, as run() uses them long after SetUp has returned. The
    // empty last argument is the document table, so a GET finds no document here.
    thread_ = std::thread([this, handlers = routes({port_, "secret"}, bridge, {})] { server_->run(handlers); });
  }
  void TearDown() override {
    // stop() makes run() return, which lets the join finish. The pool is drained next and the
    // server is destroyed last, so a command still running does not answer into a destroyed
    // server.
    server_->stop();
    thread_.join();
    tasks_.join();
    server_.reset();
  }
  // Asked for in SetUp, not in a constructor, so a derived fixture's override takes effect.
  virtual HttpLimits limits() const { return {}; }

  // Builds a request head including its closing empty line. Each header line in `extra` has to
  // bring its own line end, and since the proper Host is already there, a Host in `extra` makes a
  // second one.
  std::string head(std::string_view command, std::string_view extra = {}) const {
    return "POST /__ipc/" + std::string(command) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
           std::string(extra) + "\r\n";
  }
  static constexpr std::string_view kToken = "Authorization: Bearer secret\r\n";

  std::pair<int, std::string> call(std::string_view command, const Json& args) {
    Client client(port_);
    const std::string body = args.dump();
    client.send(head(command, std::string(kToken) + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
    return client.answer();
  }

  std::size_t stored() { return db_.rows().size(); }

  testing::QuestDb db_;
  asio::thread_pool tasks_{2};
  std::shared_ptr<host::ManagedState> state_ = std::make_shared<host::ManagedState>();
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Token, Host and Origin (one of each) are checked from the head: the answer
// comes although no byte of the announced body was sent.
TEST_F(DevhostServer, RefusesFromTheHeadBeforeAnyBody) {
  const std::string own_host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string own_origin = "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"no token, chunked", head("add_quest", "Transfer-Encoding: chunked\r\n"), 401},
      {"no token, 300 MiB announced", head("add_quest", "Content-Length: 314572800\r\n"), 401},
      {"wrong token", head("add_quest", "Authorization: Bearer secreT\r\nTransfer-Encoding: chunked\r\n"), 401},
      {"foreign origin", head("add_quest", std::string(kToken) + "Origin: http://evil.example\r\nTransfer-Encoding: chunked\r\n"), 403},
      {"foreign host", "POST /__ipc/add_quest HTTP/1.1\r\nHost: evil.example\r\n" + std::string(kToken) +
                           "Transfer-Encoding: chunked\r\n\r\n", 403},
      {"no host", "POST /__ipc/add_quest HTTP/1.1\r\n" + std::string(kToken) + "Content-Length: 5\r\n\r\n", 403},
      {"own host twice", head("add_quest", own_host + std::string(kToken) + "Content-Length: 5\r\n"), 400},
      {"own host, then a foreign one", head("add_quest", "host: evil.example\r\n" + std::string(kToken) +
                                                            "Transfer-Encoding: chunked\r\n"), 400},
      {"foreign host, then the own one", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + own_host + "\r\n", 400},
      {"own origin twice", head("add_quest", own_origin + own_origin + std::string(kToken) + "Content-Length: 5\r\n"),
       400},
      {"own origin, then a foreign one", head("add_quest", own_origin + "ORIGIN: http://evil.example\r\n" +
                                                               std::string(kToken) + "Content-Length: 5\r\n"), 400},
      {"two origins without the token", "GET / HTTP/1.1\r\n" + own_host + "Origin: http://evil.example\r\n" +
                                            own_origin + "\r\n", 400},
      {"too large with the token", head("add_quest", std::string(kToken) + "Content-Length: 1048577\r\n"), 413},
  };
  // `secreT` differs from the token in the case of one letter, and 1048577 is one byte more than 1
  // MiB. Some of the doubled headers are spelled `host` or `ORIGIN`, so duplicates must be found
  // whatever their case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port_);
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.answer().first, c.status);
    EXPECT_TRUE(client.ends());
  }
  EXPECT_EQ(stored(), 0u);
}

TEST_F(DevhostServer, BoundsEveryBodyAndFramesStrictly) {
  // 900 KiB plus the JSON around it stays below the 1 MiB cap; 200 KiB more makes 1100 KiB, above
  // 1024.
  const std::string title(900 * 1024, 'a');
  const std::string fits = Json{{"props", {{"title", title}}}}.dump();
  const std::string over = Json{{"props", {{"title", title + std::string(200 * 1024, 'b')}}}}.dump();
  const std::string small = Json{{"props", {{"title", "small"}}}}.dump();
  // `stored_after` is a running total over the whole table, so the order of the cases matters: the
  // first stores one quest, the refusals keep it at one, and the last makes it two.
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::size_t stored_after;
  } cases[] = {
      {"chunked under the cap", head("add_quest", std::string(kToken) + "Transfer-Encoding: chunked\r\n") + chunked(fits),
       200, 1},
      {"chunked over the cap", head("add_quest", std::string(kToken) + "Transfer-Encoding: chunked\r\n") + chunked(over),
       413, 1},
      {"one huge chunk", head("add_quest", std::string(kToken) + "Transfer-Encoding: chunked\r\n") + "7fffffff\r\n", 413, 1},
      {"chunk size overflowing", head("add_quest", std::string(kToken) + "Transfer-Encoding: chunked\r\n") +
                                     "ffffffffffffffffffff\r\n", 400, 1},
      {"length over the cap", head("add_quest", std::string(kToken) + "Content-Length: " +
                                                    std::to_string(over.size()) + "\r\n") + over, 413, 1},
      {"bad chunk size", head("add_quest", std::string(kToken) + "Transfer-Encoding: chunked\r\n") + "zz\r\n", 400, 1},
      {"length and chunked", head("add_quest", std::string(kToken) + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
                                 chunked(small), 400, 1},
      {"other transfer coding", head("add_quest", std::string(kToken) + "Transfer-Encoding: gzip\r\n"), 501, 1},
      {"two different lengths", head("add_quest", std::string(kToken) + "Content-Length: 1\r\nContent-Length: 2\r\n"),
       400, 1},
      {"negative length", head("add_quest", std::string(kToken) + "Content-Length: -1\r\n"), 400, 1},
      {"HTTP/2", "POST /__ipc/add_quest HTTP/2.0\r\nHost: x\r\n\r\n", 505, 1},
      {"no version", "GET /\r\n\r\n", 400, 1},
      {"huge head", head("add_quest", "X-Filler: " + std::string(70 * 1024, 'x') + "\r\n"), 431, 1},
      {"chunked with extension and trailer",
       head("add_quest", std::string(kToken) + "Transfer-Encoding: chunked\r\n") + "5;x=y\r\n" + small.substr(0, 5) +
           "\r\n" + chunked(small.substr(5)).substr(0, chunked(small.substr(5)).size() - 2) + "X-T: 1\r\n\r\n",
       200, 2},
  };
  // `7fffffff` announces nearly 2 GiB and is refused on its size line, with no data behind it.
  // Twenty hex digits are more than 64 bits hold, so that size is malformed and not merely too
  // large. The last case sends five bytes of JSON in a chunk with an extension, then the rest
  // through chunked(), whose final line end is cut off to make room for a trailer line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port_);
    // The result of send is ignored, because the server may refuse and close while an oversized
    // body is still on its way; the status decides.
    client.send(c.request);
    EXPECT_EQ(client.answer().first, c.status);
    EXPECT_EQ(stored(), c.stored_after);
  }
}

TEST_F(DevhostServer, AnswersHostileArgumentsWithTheirErrorText) {
  // These 120,000 brackets stay far below the size cap, so it is the depth limit of 512 that
  // refuses them. The next case exceeds that limit with 600 levels, through a quest command
  // instead of a plugin.
  std::string deep = R"({"event":"e","payload":)" + std::string(60'000, '[') + std::string(60'000, ']') + "}";
  struct Case {
    const char* command;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"plugin:event%7Cemit", deep, 400,
       Json("invalid args for command plugin:event|emit: nested deeper than 512 levels").dump()},
      {"add_quest", R"({"props":)" + std::string(600, '[') + std::string(600, ']') + "}", 400,
       Json("invalid args for command add_quest: nested deeper than 512 levels").dump()},
      {"plugin:event%7Cemit", R"({"event":5})", 400,
       Json("invalid args for command `emit`: event name must include only alphanumeric characters, `-`, `/`, `:` and "
            "`_`").dump()},
      {"plugin:event%7Cemit_to", R"({"event":"e","target":{"kind":5}})", 400,
       Json("invalid args for command `emit_to`: `target` must be a label or {kind, label}").dump()},
      {"plugin:event%7Cemit", R"({"event":"e","payload":[[[1]]]})", 200, "null"},
  };
  // `%7C` is the encoded `|` of a plugin command name. Bodies are compared byte for byte, and an
  // error text is a JSON string, quotes included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Client client(port_);
    client.send(head(c.command, std::string(kToken) + "Content-Length: " + std::to_string(c.body.size()) + "\r\n") +
                c.body);
    const auto [status, body] = client.answer();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.answer);
  }
}

TEST_F(DevhostServer, KeepsConnectionsAliveForManyRequests) {
  Client client(port_);
  const std::string body = Json{{"props", {{"filter", "all"}}}}.dump();
  const std::string request =
      head("get_quests", std::string(kToken) + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
  // Pipelined and one after another, all on one connection.
  ASSERT_TRUE(client.send(request + request + request));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.answer().first, 200) << i;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(client.send(request)) << i;
    ASSERT_EQ(client.answer().first, 200) << i;
  }
  // HEAD and GET of a missing document (this table is empty), then an unknown method.
  ASSERT_TRUE(client.send("GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
  EXPECT_EQ(client.answer().first, 404);
  ASSERT_TRUE(client.send("DELETE /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(client.answer().first, 405);
  EXPECT_TRUE(client.ends());
}

class SlowClients : public DevhostServer {
  HttpLimits limits() const override { return {.deadline = 1s}; }
};

// Clients that send their head a line at a time hold nothing: a normal call is
// answered meanwhile, each slow request ends at the deadline, and stop() ends
// the server at once with the slow clients still connected.
TEST_F(SlowClients, HoldNoWorkerAndEndAtTheDeadline) {
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 32; ++i) {
    slow.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(slow.back()->send("POST /__ipc/get_quests HTTP/1.1\r\n"));
  }
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    for (int line = 0; trickling; ++line) {
      // A line comes every 100 ms, well inside the one-second deadline, and goes on until the 408s
      // are in. A limit on silence alone would therefore not fire: the deadline has to cover the
      // request as a whole. Sending uses only the descriptor, while the main thread fills the
      // client's buffer, so the two threads share nothing that changes.
      for (auto& client : slow) client->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_EQ(call("get_quests", Json{{"props", {{"filter", "all"}}}}).first, 200);
  EXPECT_EQ(call("add_quest", Json{{"props", {{"title", "meanwhile"}}}}).first, 200);
  for (auto& client : slow) EXPECT_EQ(client->answer().first, 408);
  trickling = false;
  trickle.join();

  // An idle connection, a half-sent body and a trickle keep nothing from stopping.
  Client idle(port_), half(port_);
  half.send(head("add_quest", std::string(kToken) + "Content-Length: 100\r\n") + "{");
  server_->stop();
  thread_.join();
  // TearDown joins this member again, and joining a thread already joined throws, so it gets one
  // that ends by itself.
  thread_ = std::thread([] {});
}

// finish() as the process commands use it: asked for while answering, it ends
// run() once that answer is written in full; an answer that never comes holds
// it up only for the grace.
TEST(DevhostFinish, EndsAfterTheAnswerUnderWayOrTheGrace) {
  // The unanswered round has 100 ms of grace to run out. The answered one has a minute, so the 100
  // ms its answer takes fall well inside.
  for (const bool answered : {true, false}) {
    auto listening = HttpServer::listen(0);
    ASSERT_TRUE(listening) << listening.error();
    HttpServer& server = **listening;
    const int port = server.port();
    std::thread answering;
    HttpHandlers handlers;
    handlers.serve = [&](HttpRequest, Respond respond) {
      server.finish(answered ? std::chrono::milliseconds(60'000) : std::chrono::milliseconds(100));
      if (!answered) return;
      // Copying `respond` lets the answer come from another thread after serve has returned, with
      // finish() already called.
      answering = std::thread([respond] {
        std::this_thread::sleep_for(100ms);
        respond(HttpResponse{200, "application/json", std::string(256 * 1024, 'x')});
      });
    };
    std::thread running([&] { server.run(handlers); });
    Client client(port);
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // No stop() is called: this join returns only because finish() ends run().
    running.join();
    EXPECT_FALSE(Client(port).connected()) << "no new connections once finishing";
    listening->reset();  // drops the connections: what was written is all the client gets
    // In the unanswered round the thread was never started, and joining it would throw.
    if (answering.joinable()) answering.join();
    const auto [status, body] = client.answer();
    EXPECT_EQ(status, answered ? 200 : 0);
    EXPECT_EQ(body.size(), answered ? 256u * 1024 : 0u);
  }
}

}  // namespace
}  // namespace brimla::devhost
