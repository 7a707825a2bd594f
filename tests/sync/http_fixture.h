#pragma once
// Small HTTP/1.1 servers on 127.0.0.1 for the sync tests: one that answers every
// request (any method: cpp-httplib refuses the WebDAV ones) with a handler, and
// a proxy in front of Radicale that can answer for it or change its answers.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brimla::sync::testing_support {

struct HttpRequest {
  std::string method, target, head, body;  // head: request line and headers as received
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::chrono::milliseconds delay{0};  // before answering
};

class RawHttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;
  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve();
  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

// Forwards to `upstream` ("http://127.0.0.1:PORT/"), one request at a time,
// unless `intercept` answers; `rewrite` may change an upstream answer's body.
class Proxy {
 public:
  explicit Proxy(std::string upstream);
  std::string url(const std::string& path = "/") const { return server_.url(path); }
  // Both may be set while the proxy runs.
  void intercept(std::function<std::optional<HttpAnswer>(const HttpRequest&)> hook);
  void rewrite(std::function<void(const HttpRequest&, std::string& body)> hook);
  // Requests seen, as "METHOD target".
  std::vector<std::string> seen();

 private:
  HttpAnswer forward(const HttpRequest& request);
  std::string upstream_host_;
  int upstream_port_ = 0;
  std::mutex mutex_;
  std::function<std::optional<HttpAnswer>(const HttpRequest&)> intercept_;
  std::function<void(const HttpRequest&, std::string&)> rewrite_;
  std::vector<std::string> seen_;
  RawHttpServer server_;
};

}  // namespace brimla::sync::testing_support
