/*
 * Provides a small HTTP/1.1 server on a loopback port and a proxy built on it, so that tests can
 * alter traffic between a client and a real server. Each connection carries one request: it is
 * read whole, given to the handler, and the answer is sent before the connection closes. In the
 * proxy, the intercept hook may answer first; otherwise the request goes upstream and the rewrite
 * hook may edit the body that comes back. Hooks run on connection threads, so whatever they share
 * with a test needs its own locking.
 */
#include "sync/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <regex>

namespace brimla::sync::testing_support {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The pattern needs a line break before the name, so it cannot match inside another header's name.
// Without the header the length is 0 and no body is read.
std::size_t content_length(const std::string& head) {
  static const std::regex pattern(R"(\r\ncontent-length:\s*(\d+))", std::regex::icase);
  std::smatch match;
  if (!std::regex_search(head, match, pattern)) return 0;
  return static_cast<std::size_t>(std::stoull(match[1].str()));
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error; otherwise SIGPIPE would end the test process when a client has given
// up waiting.
bool send_all(int socket, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t wrote = send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Reads one request (head and Content-Length body); false at end of input.
bool read_request(int socket, HttpRequest& request) {
  std::string data;
  char buffer[8192];
  std::size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  // Keeps the line break of the last header but not the blank line; forward relies on this when it
  // appends a header. The body starts with whatever arrived in the same reads as the head.
  request.head = data.substr(0, end + 2);
  request.body = data.substr(end + 4);
  const std::size_t length = content_length(request.head);
  while (request.body.size() < length) {
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  const auto space = request.head.find(' ');
  request.method = request.head.substr(0, space);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2 characters
  // from 4, "/a".
  request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
  return true;
}

std::string render(const HttpAnswer& answer) {
  std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n";
  bool typed = false;
  for (const auto& [name, value] : answer.headers) {
    const std::string key = lower(name);
    // These headers are replaced by the ones written below, because a hook may have changed the
    // body's length and each connection closes after one answer.
    if (key == "content-length" || key == "connection" || key == "transfer-encoding") continue;
    typed = typed || key == "content-type";
    text += name + ": " + value + "\r\n";
  }
  // Answers made up by a test usually carry no headers, so they get an XML type.
  if (!typed) text += "Content-Type: application/xml; charset=utf-8\r\n";
  text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
  return text + answer.body;
}

}  // namespace

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero, so the system picks a free one, and getsockname reads back which. The
  // accept thread starts last, once the socket is listening.
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  listen(listener_, 16);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  // Wakes the accept call, which then fails and ends serve. That thread is joined before the
  // workers, so no worker can be added while they are being joined.
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
  std::lock_guard lock(mutex_);
  for (auto& worker : workers_) worker.join();
}

void RawHttpServer::serve() {
  while (!stopping_) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    // Each connection on its own thread: one that stalls holds up no other.
    std::lock_guard lock(mutex_);
    // The connection is captured by value because the loop moves on at once. Finished threads stay
    // in the list until the destructor joins them.
    workers_.emplace_back([this, connection] {
      HttpRequest request;
      if (read_request(connection, request)) {
        const HttpAnswer answer = handler_(request);
        // The wait comes before the first byte is sent, so the client sees complete silence.
        std::this_thread::sleep_for(answer.delay);
        send_all(connection, render(answer));
      }
      close(connection);
    });
  }
}

Proxy::Proxy(std::string upstream)
    : server_([this](const HttpRequest& request) {
        std::function<std::optional<HttpAnswer>(const HttpRequest&)> hook;
        {
          // The lock covers only the log entry and the copy of the hook. The hook runs without it,
          // so one that blocks holds up neither other requests nor a call to intercept.
          // Intercepted requests are logged too.
          std::lock_guard lock(mutex_);
          seen_.push_back(request.method + " " + request.target);
          hook = intercept_;
        }
        if (hook)
          if (auto answer = hook(request)) return *answer;
        return forward(request);
      }) {
  // Accepts only a numeric address with a port and a slash after it; a host name would not match.
  static const std::regex pattern(R"(http://([0-9.]+):(\d+)/)");
  std::smatch match;
  if (std::regex_search(upstream, match, pattern)) {
    upstream_host_ = match[1].str();
    upstream_port_ = std::stoi(match[2].str());
  }
}

void Proxy::intercept(std::function<std::optional<HttpAnswer>(const HttpRequest&)> hook) {
  std::lock_guard lock(mutex_);
  // Applies to requests that arrive later; one already running keeps its own copy of the old hook.
  intercept_ = std::move(hook);
}

void Proxy::rewrite(std::function<void(const HttpRequest&, std::string&)> hook) {
  std::lock_guard lock(mutex_);
  rewrite_ = std::move(hook);
}

std::vector<std::string> Proxy::seen() {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Gives 502 when the server cannot be reached or its answer ends before the head is complete.
HttpAnswer Proxy::forward(const HttpRequest& request) {
  const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(upstream_port_));
  inet_pton(AF_INET, upstream_host_.c_str(), &address.sin_addr);
  if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(upstream);
    return HttpAnswer{502, ""};
  }
  // The same request, closing after the answer, uncompressed (so that rewrite reads it).
  std::string head = std::regex_replace(request.head, std::regex(R"(\r\n(Connection|Accept-Encoding):[^\r]*)", std::regex::icase), "");
  send_all(upstream, head + "Connection: close\r\n\r\n" + request.body);
  std::string data;
  char buffer[16384];
  // Reads until the server closes. Without the Connection: close sent above, a connection kept
  // open would leave this loop waiting.
  for (;;) {
    const ssize_t got = recv(upstream, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  close(upstream);

  HttpAnswer answer;
  const auto end = data.find("\r\n\r\n");
  if (end == std::string::npos) return HttpAnswer{502, ""};
  const std::string head_text = data.substr(0, end + 2);
  answer.body = data.substr(end + 4);
  // In "HTTP/1.1 207 Multi-Status" the first space is at 8, so the three characters from 9 give
  // 207.
  answer.status = std::stoi(head_text.substr(head_text.find(' ') + 1, 3));
  std::size_t at = head_text.find("\r\n") + 2;
  while (at < head_text.size()) {
    // Always found, because head_text was cut so that its last line keeps its line break.
    const std::size_t line_end = head_text.find("\r\n", at);
    const std::string line = head_text.substr(at, line_end - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      answer.headers.emplace_back(line.substr(0, colon), value);
    }
    at = line_end + 2;
  }
  std::function<void(const HttpRequest&, std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = rewrite_;
  }
  // Only the body can be changed here. render counts its length afterwards, so the hook may make
  // it longer or shorter.
  if (hook) hook(request, answer.body);
  return answer;
}

}  // namespace brimla::sync::testing_support
