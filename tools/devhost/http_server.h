#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the devhost. Every request is read
// under one deadline, its head is screened before any of its body is read,
// bodies (Content-Length or chunked) are capped, and stop() ends it at once.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimla::devhost {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header `name` (any case); nullopt when absent.
  std::optional<std::string_view> header(std::string_view name) const;
  // How many headers named `name` (any case) the request carries.
  std::size_t header_count(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain";
  std::string body;
};

// Sends the answer to one request. Call exactly once, from any thread.
using Respond = std::function<void(HttpResponse)>;

struct HttpHandlers {
  // Sees each request's head (body still empty) before any body is read. An
  // answer refuses the request: it is sent and the connection closes unread.
  std::function<std::optional<HttpResponse>(const HttpRequest& head)> screen;
  // Gets each whole request on a server thread; answers through `respond`, now or later.
  std::function<void(HttpRequest request, Respond respond)> serve;
};

struct HttpLimits {
  std::size_t max_head = 64 * 1024;  // request line, headers and chunk trailers
  std::size_t max_body = 1 << 20;
  // To receive one whole request, counted from when the connection starts
  // waiting for it; and again to send one answer.
  std::chrono::milliseconds deadline = std::chrono::seconds(10);
  std::size_t max_connections = 128;
  std::size_t requests_per_connection = 1000;
};

class HttpServer {
 public:
  // Listens on 127.0.0.1:`port` (0: any free port); connections wait for run().
  // Fails with the system's message.
  static std::expected<std::unique_ptr<HttpServer>, std::string> listen(int port, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;

  // Serves with `handlers` on `threads` threads (the caller's included) until stop(). Once.
  void run(HttpHandlers handlers, std::size_t threads = 2);

  // Makes run() return at once, dropping every connection; a later run() returns
  // at once too. Any thread.
  void stop();

  // Takes no new connections and makes run() return once every request already
  // being handled has had its answer written (an answer called for just before,
  // say), or after `grace` at the latest. Any thread.
  void finish(std::chrono::milliseconds grace);

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace brimla::devhost
