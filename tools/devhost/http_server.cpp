/*
 * Serves HTTP on the loopback address with asio, one Connection object per accepted socket.
 * accept() gives each socket its own strand, and pump() takes the bytes read through head,
 * screening, body and dispatch(). An answer comes back through Respond, is posted to the strand
 * and is written by send(); the connection then starts its next request or drains and closes. Core
 * holds what the connections share: handlers, limits, the live set and the count of owed answers.
 * listen() must come before run(), which stores the handlers before any connection is served.
 */
#include "http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <cctype>
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

namespace brimla::devhost {

namespace {

using asio::ip::tcp;

// The 101st header of a request is refused with 431.
constexpr std::size_t kMaxHeaders = 100;
// Bounds what is buffered while the CRLF that ends a chunk size line has not arrived.
constexpr std::size_t kMaxChunkLine = 1024;
// After an answer that ends the connection, what the client still sends is read
// and dropped for a while, so closing does not reset the answer away.
constexpr std::size_t kMaxDrain = 1 << 20;
// Whichever is reached first ends the drain: this time, kMaxDrain bytes, or a read error such as
// the client's own close.
constexpr std::chrono::seconds kDrainTime{1};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts are needed because std::tolower is undefined for negative values other than EOF,
    // which a plain char from 0x80 up can give.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // For " a b\t" the first kept character is at 1 and the last at 3, so 3 - 1 + 1 = 3 characters
  // remain: "a b".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, token_char); }

// True when the comma-separated list `value` holds `token` (any case).
bool lists(std::string_view value, std::string_view token) {
  // With "keep-alive, Close" and token "close", the first item differs, the text up to the comma
  // is removed, and " Close" matches once trimmed.
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (same_ignoring_case(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    // Keeps the status line complete for a status a handler chose that is not listed here.
    default: return "Status";
  }
}

class Connection;

}  // namespace

// The view points into `headers`, so it is valid only while the request lives and its headers are
// unchanged.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::size_t HttpRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(headers, [name](const auto& header) { return same_ignoring_case(header.first, name); }));
}

struct HttpServer::Core {
  HttpHandlers handlers;
  HttpLimits limits;
  // Must stay declared before the acceptor and the timers: they are built from it and have to be
  // destroyed before it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};

  // Answers come from other threads; they may reach a connection only while `io` lives.
  struct Gate {
    // Held for the whole of a post, so the destructor cannot clear `io` and go on to destroy the
    // context while an answer is being posted.
    std::mutex mutex;
    asio::io_context* io = nullptr;
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  std::mutex mutex;
  std::unordered_set<std::shared_ptr<Connection>> live;  // owns every open connection
  std::vector<std::thread> threads;

  // Requests handed to the handlers whose answers are not written yet, and
  // whether run() is to end once there are none (see finish()).
  std::atomic<std::size_t> owed{0};
  std::atomic<bool> finishing{false};
  asio::steady_timer grace{io};

  void settle() {
    // Decrements before reading `finishing`, while finish() sets `finishing` before reading
    // `owed`. Whichever comes second therefore sees the other's change, and the last answer cannot
    // slip by without stopping `io`.
    if (--owed == 0 && finishing) io.stop();
  }

  void accept();
  void forget(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex);
    live.erase(connection);
  }
};

namespace {

// One client connection. Everything runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Core& core, tcp::socket socket)
      : core_(core), limits_(core.limits), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

  void start() {
    std::error_code ignored;
    // Small answers go out at once instead of waiting for a delayed acknowledgement.
    socket_.set_option(tcp::no_delay(true), ignored);
    next_request();
  }

  asio::any_io_executor executor() { return socket_.get_executor(); }

  void answer(HttpResponse response) {
    if (phase_ != Phase::handling) return;
    send(std::move(response));
  }

 private:
  enum class Phase { head, body, handling, writing, draining, closed };
  enum class Chunk { size_line, data, data_end, trailers };

  void next_request() {
    // dispatch() already turns keep-alive off for the last allowed request, so this ends a
    // connection only when the limit is 0. `in_` is left alone below because it may hold the start
    // of a request the client sent ahead.
    if (served_ >= limits_.requests_per_connection) return close();
    request_ = {};
    phase_ = Phase::head;
    head_only_ = false;
    chunked_ = false;
    expect_continue_ = false;
    arm(limits_.deadline);
    pump();
  }

  // One deadline at a time; a newer one (or none) makes older ones void.
  void arm(std::chrono::steady_clock::duration after) {
    // Cancelling a timer does not recall a handler that is already queued. Such a handler still
    // runs without an error, and the changed generation is what tells it that its deadline no
    // longer counts.
    const std::uint64_t generation = ++generation_;
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), generation](const std::error_code& error) {
      if (error || generation != self->generation_) return;
      self->expired();
    });
  }

  void disarm() {
    ++generation_;
    timer_.cancel();
  }

  // In the writing and draining phases this closes the socket too, since no further answer can be
  // sent there. It does not fire while a handler works, because dispatch() disarms the timer.
  void expired() {
    // A request that has begun gets its answer; an idle connection just ends.
    if ((phase_ == Phase::head && !in_.empty()) || phase_ == Phase::body) return fail(408);
    close();
  }

  void read() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& error,
                                                                              std::size_t size) {
      // A read still pending when the deadline answered the request is void.
      if (!self->reading()) return;
      if (error) return self->close();
      self->in_.append(self->chunk_.data(), size);
      self->pump();
    });
  }

  bool reading() const { return phase_ == Phase::head || phase_ == Phase::body; }

  // Parses what has arrived; reads more when the request is not complete yet.
  void pump() {
    if (!reading()) return;
    if (phase_ == Phase::head) {
      // Empty lines before a request line are allowed.
      while (in_.starts_with("\r\n")) in_.erase(0, 2);
      const auto end = in_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (in_.size() > limits_.max_head) return fail(431);
        return read();
      }
      if (end + 4 > limits_.max_head) return fail(431);
      // Keeps the CRLF of the last line, so parse_head() can rely on every line having one. For
      // "GET / HTTP/1.1\r\nHost: a\r\n\r\n", `end` is 23: the head is 25 bytes and 27 are
      // consumed.
      const std::string head = in_.substr(0, end + 2);
      in_.erase(0, end + 4);
      if (!parse_head(head)) return;
      if (core_.handlers.screen) {
        std::optional<HttpResponse> refusal;
        // An exception that left this call would travel out of io.run() and end the server thread,
        // so it becomes a 500 answer.
        try {
          refusal = core_.handlers.screen(request_);
        } catch (const std::exception&) {
          refusal = HttpResponse{500, "text/plain", "Internal Server Error"};
        }
        if (refusal) {
          // The body has not been read, so its bytes would be taken for the next request if the
          // connection stayed open.
          keep_alive_ = false;
          return send(std::move(*refusal));
        }
      }
      if (!frame()) return;
      if (phase_ == Phase::body && expect_continue_) {
        // Cleared first so that the interim answer goes out once. The pump() call after the write
        // finds the phase at body and skips the head block. The shared string keeps the buffer
        // alive until the write ends.
        expect_continue_ = false;
        auto interim = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
        return asio::async_write(socket_, asio::buffer(*interim),
                                 [self = shared_from_this(), interim](const std::error_code& error, std::size_t) {
                                   if (self->phase_ == Phase::closed) return;
                                   if (error) return self->close();
                                   self->pump();
                                 });
      }
    }
    if (phase_ == Phase::body) {
      if (chunked_) return pump_chunks();
      if (in_.size() < content_length_) return read();
      request_.body = in_.substr(0, content_length_);
      // Removes just this body; bytes after it belong to the next request, which pump() parses
      // before it reads again.
      in_.erase(0, content_length_);
    }
    dispatch();
  }

  // Runs the chunk states over `in_` until more bytes are needed, a fault is answered or the
  // request is complete. For "4\r\nWiki\r\n0\r\n\r\n" it reads size 4, appends "Wiki", checks the
  // CRLF, reads size 0 and dispatches at the empty trailer line.
  void pump_chunks() {
    for (;;) {
      switch (chunk_state_) {
        case Chunk::size_line: {
          const auto end = in_.find("\r\n");
          if (end == std::string::npos) return in_.size() > kMaxChunkLine ? fail(400) : read();
          std::string_view line = std::string_view(in_).substr(0, end);
          // Anything after a semicolon is a chunk extension and is ignored.
          line = trim(line.substr(0, line.find(';')));
          std::size_t size = 0;
          // Sizes are hexadecimal, so "1a" means 26 bytes. The whole text must be digits; a size
          // too large for std::size_t is also answered with 400.
          const auto [last, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
          if (line.empty() || error != std::errc() || last != line.data() + line.size()) return fail(400);
          in_.erase(0, end + 2);
          if (size == 0) {
            chunk_state_ = Chunk::trailers;
            trailer_bytes_ = 0;
          } else {
            // Subtracting avoids the overflow that adding a huge chunk size could cause. The
            // difference cannot wrap, because this same check keeps the body within max_body.
            if (size > limits_.max_body - request_.body.size()) return fail(413);
            chunk_left_ = size;
            chunk_state_ = Chunk::data;
          }
          break;
        }
        case Chunk::data: {
          // Takes what is there, even part of a chunk, so `in_` does not have to hold a whole
          // chunk at once.
          const std::size_t take = std::min(chunk_left_, in_.size());
          request_.body.append(in_, 0, take);
          in_.erase(0, take);
          chunk_left_ -= take;
          if (chunk_left_ > 0) return read();
          chunk_state_ = Chunk::data_end;
          break;
        }
        case Chunk::data_end:
          if (in_.size() < 2) return read();
          if (!in_.starts_with("\r\n")) return fail(400);
          in_.erase(0, 2);
          chunk_state_ = Chunk::size_line;
          break;
        case Chunk::trailers: {
          const auto end = in_.find("\r\n");
          if (end == std::string::npos) return in_.size() > limits_.max_head ? fail(431) : read();
          // Trailer lines are dropped, not added to the request's headers, but their total size
          // still counts against max_head.
          in_.erase(0, end + 2);
          if (end == 0) return dispatch();
          trailer_bytes_ += end + 2;
          if (trailer_bytes_ > limits_.max_head) return fail(431);
          break;
        }
      }
    }
  }

  // The request line and headers, each line ending in CRLF. Answers the faults itself.
  bool parse_head(std::string_view head) {
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    head.remove_prefix(line_end + 2);
    const auto first_space = line.find(' ');
    const auto last_space = line.rfind(' ');
    // The comma sends the answer and then yields false, which tells pump() to stop. A line with
    // more than two spaces gets past this check, but "GET /a b HTTP/1.1" gives the target "/a b",
    // which the test for spaces below refuses.
    if (first_space == std::string_view::npos || first_space == last_space) return fail(400), false;
    request_.method = line.substr(0, first_space);
    request_.target = line.substr(first_space + 1, last_space - first_space - 1);
    const std::string_view version = line.substr(last_space + 1);
    // The target's bytes are compared as unsigned char, so bytes from 0x80 up are allowed instead
    // of looking like negative control codes.
    if (!is_token(request_.method) || request_.target.empty() ||
        std::ranges::any_of(request_.target, [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
      return fail(400), false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
      return fail(version.starts_with("HTTP/") ? 505 : 400), false;

    while (!head.empty()) {
      const auto end = head.find("\r\n");
      const std::string_view field = head.substr(0, end);
      head.remove_prefix(end + 2);
      const auto colon = field.find(':');
      // No folded lines, no space before the colon.
      if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) return fail(400), false;
      if (request_.headers.size() == kMaxHeaders) return fail(431), false;
      request_.headers.emplace_back(field.substr(0, colon), trim(field.substr(colon + 1)));
    }

    const auto connection = request_.header("Connection");
    head_only_ = request_.method == "HEAD";
    // HTTP/1.1 connections persist unless the client says "close"; HTTP/1.0 ones close unless it
    // says "keep-alive".
    keep_alive_ = version == "HTTP/1.1" ? !(connection && lists(*connection, "close"))
                                        : (connection && lists(*connection, "keep-alive"));
    return true;
  }

  // Decides how the body is delimited. Answers the faults itself.
  bool frame() {
    std::optional<std::string_view> length, encoding;
    for (const auto& [name, value] : request_.headers) {
      if (same_ignoring_case(name, "Content-Length")) {
        // Repeated lengths must match as text: "5" twice is accepted, "5" and "05" is not.
        if (length && *length != value) return fail(400), false;
        length = value;
      } else if (same_ignoring_case(name, "Transfer-Encoding")) {
        if (encoding) return fail(501), false;
        encoding = value;
      }
    }
    if (encoding && length) return fail(400), false;  // ambiguous framing
    if (encoding) {
      // Only plain "chunked" is decoded; a list such as "gzip, chunked" gets 501.
      if (!same_ignoring_case(*encoding, "chunked")) return fail(501), false;
      chunked_ = true;
      chunk_state_ = Chunk::size_line;
    } else {
      content_length_ = 0;
      if (length) {
        const auto [last, error] = std::from_chars(length->data(), length->data() + length->size(), content_length_);
        if (error == std::errc::result_out_of_range) return fail(413), false;
        // Requiring the number to fill the whole value refuses "5, 5" and "5x", where from_chars
        // stops early, and "+5", which it does not accept.
        if (length->empty() || error != std::errc() || last != length->data() + length->size()) return fail(400), false;
        if (content_length_ > limits_.max_body) return fail(413), false;
      }
      if (content_length_ == 0) return true;  // no body: phase stays head until dispatch
    }
    const auto expect = request_.header("Expect");
    expect_continue_ = expect && same_ignoring_case(*expect, "100-continue");
    phase_ = Phase::body;
    return true;
  }

  void dispatch() {
    // No read is started in this phase, so a request the client sends ahead waits until this
    // answer is written.
    phase_ = Phase::handling;
    owing_ = true;
    ++core_.owed;
    disarm();
    if (++served_ >= limits_.requests_per_connection) keep_alive_ = false;

    auto gate = core_.gate;
    // Weak, so a handler that keeps its Respond for long does not keep a closed connection alive;
    // its answer is then dropped.
    std::weak_ptr<Connection> weak = weak_from_this();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Respond respond = [gate, weak, answered](HttpResponse response) {
      // Only the first answer counts. This also covers a handler that answers and then throws: the
      // 500 sent from the catch below is ignored.
      if (answered->exchange(true)) return;
      // The answer is posted, not sent from here, because this may run on a foreign thread or
      // inside serve() while dispatch() is still on the stack.
      std::lock_guard lock(gate->mutex);
      if (!gate->io) return;
      if (auto self = weak.lock())
        asio::post(self->socket_.get_executor(),
                   [self, response = std::move(response)]() mutable { self->answer(std::move(response)); });
    };
    try {
      core_.handlers.serve(std::move(request_), respond);
    } catch (const std::exception&) {
      respond(HttpResponse{500, "text/plain", "Internal Server Error"});
    }
  }

  void fail(int status) {
    // After a fault the end of the request is unknown, so what follows cannot be read as a new
    // one.
    keep_alive_ = false;
    send(HttpResponse{status, "text/plain", reason(status)});
  }

  void send(HttpResponse response) {
    phase_ = Phase::writing;
    // Built in a member because the buffer must outlive the asynchronous write. Content-Length
    // gives the body's size even for HEAD, where the body itself is left out.
    out_ = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
           "\r\nContent-Type: " + response.content_type + "\r\nContent-Length: " + std::to_string(response.body.size()) +
           (keep_alive_ ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    if (!head_only_) out_ += response.body;
    head_only_ = false;
    arm(limits_.deadline);
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](const std::error_code& error, std::size_t) {
      if (self->phase_ == Phase::closed) return;
      if (error) return self->close();
      self->out_.clear();
      // Counted as answered before draining, so finish() does not wait for a slow client to close
      // its end.
      self->settle();
      if (self->keep_alive_) return self->next_request();
      self->drain();
    });
  }

  // Ends the connection after a last answer: no more sending, and what the client
  // still sends is dropped for a short while before the socket closes.
  void drain() {
    phase_ = Phase::draining;
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    in_.clear();
    drained_ = 0;
    arm(kDrainTime);
    drain_more();
  }

  void drain_more() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& error,
                                                                              std::size_t size) {
      if (self->phase_ == Phase::closed) return;
      self->drained_ += size;
      if (error || self->drained_ > kMaxDrain) return self->close();
      self->drain_more();
    });
  }

  void close() {
    // Makes a second call harmless; handlers still pending see the closed phase and return.
    if (phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    settle();
    disarm();
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // Drops the owning reference from the live set. The callback that led here holds its own, so
    // the object lasts until that callback returns.
    core_.forget(shared_from_this());
  }

  HttpServer::Core& core_;
  const HttpLimits& limits_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t generation_ = 0;
  std::array<char, 16 * 1024> chunk_{};
  std::string in_;   // received and not yet consumed
  std::string out_;  // the answer being sent
  HttpRequest request_;
  Phase phase_ = Phase::head;
  // A request of this connection was handed over and its answer is not written yet.
  void settle() {
    // Called after a successful write and again on close; the exchange makes each dispatched
    // request count down once.
    if (std::exchange(owing_, false)) core_.settle();
  }

  std::size_t served_ = 0;
  bool owing_ = false;
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool expect_continue_ = false;
  bool chunked_ = false;
  std::size_t content_length_ = 0;
  Chunk chunk_state_ = Chunk::size_line;
  std::size_t chunk_left_ = 0;
  std::size_t trailer_bytes_ = 0;
  std::size_t drained_ = 0;
};

}  // namespace

void HttpServer::Core::accept() {
  // The socket is created on a new strand, and the connection's timer takes the same executor, so
  // callbacks of one connection never overlap even with several threads in run().
  acceptor.async_accept(asio::make_strand(io), [this](const std::error_code& error, tcp::socket socket) {
    // Closing the acceptor in finish() cancels the pending accept; returning here ends the accept
    // loop.
    if (error == asio::error::operation_aborted) return;
    if (error) {
      // Out of descriptors, say: try again a little later instead of spinning.
      retry.expires_after(std::chrono::milliseconds(50));
      retry.async_wait([this](const std::error_code& e) {
        if (!e) accept();
      });
      return;
    }
    std::shared_ptr<Connection> connection;
    {
      // The size check and the insert share one lock because connections remove themselves from
      // other threads.
      std::lock_guard lock(mutex);
      if (live.size() < limits.max_connections) {
        connection = std::make_shared<Connection>(*this, std::move(socket));
        live.insert(connection);
      }
    }
    // Over the limit, the socket closes unanswered as it goes out of scope.
    if (connection) asio::post(connection->executor(), [connection] { connection->start(); });
    accept();
  });
}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::listen(int port, HttpLimits limits) {
  auto core = std::make_shared<Core>();
  core->limits = limits;
  // Opens the gate for answers; the destructor closes it again.
  core->gate->io = &core->io;
  std::error_code error;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  core->acceptor.open(endpoint.protocol(), error);
  if (!error) core->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) core->acceptor.bind(endpoint, error);
  if (!error) core->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::unexpected(error.message());
  // This only queues the first accept. Its callback cannot run before run() has stored the
  // handlers.
  core->accept();
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// The order matters: stop and join the threads first, then close the gate, then release the
// connections. Respond objects that outlive the server still own the gate, find no `io` in it and
// drop their answers.
HttpServer::~HttpServer() {
  stop();
  for (auto& thread : core_->threads)
    if (thread.joinable()) thread.join();
  {
    std::lock_guard lock(core_->gate->mutex);
    core_->gate->io = nullptr;
  }
  std::unordered_set<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(core_->mutex);
    // Swapped out so that the connections are destroyed without the mutex held.
    live.swap(core_->live);
  }
  live.clear();
}

int HttpServer::port() const {
  std::error_code error;
  // Asks the socket, so a server started with port 0 reports the port the system chose.
  return core_->acceptor.local_endpoint(error).port();
}

void HttpServer::run(HttpHandlers handlers, std::size_t threads) {
  core_->handlers = std::move(handlers);
  // Starts at 1 because the calling thread is one of the count: with 2, one extra thread is
  // started.
  for (std::size_t i = 1; i < threads; ++i) core_->threads.emplace_back([core = core_.get()] { core->io.run(); });
  core_->io.run();
  for (auto& thread : core_->threads) thread.join();
  core_->threads.clear();
}

// The context is not restarted anywhere, which is why a later run() returns at once.
void HttpServer::stop() { core_->io.stop(); }

void HttpServer::finish(std::chrono::milliseconds grace) {
  // Posted to `io`, so nothing here happens until run() is working, and a call from a request
  // handler does not wait.
  asio::post(core_->io, [core = core_.get(), grace] {
    std::error_code ignored;
    core->acceptor.close(ignored);
    core->finishing = true;
    // Nothing is owed, so there would be no settle() to stop `io` later.
    if (core->owed == 0) return core->io.stop();
    core->grace.expires_after(grace);
    // Upper bound for handlers that answer late or not at all; settle() may stop `io` sooner.
    core->grace.async_wait([core](const std::error_code& error) {
      if (!error) core->io.stop();
    });
  });
}

}  // namespace brimla::devhost
