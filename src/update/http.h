#pragma once
// The HTTPS GET of the update service (libcurl): https only, redirects followed,
// the system's trust store plus an optional extra CA, time limits.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brimla::update {

// The product token sent as User-Agent with every request.
inline constexpr std::string_view kUserAgent = "brimla-updater/2.7.0";

struct HttpLimits {
  std::chrono::milliseconds connect{0};  // 0: curl's default
  std::chrono::milliseconds total{0};    // 0: none
  std::chrono::seconds stall{0};         // give up after this long without a byte; 0: never
  std::uint64_t max_body = 0;            // bytes of a 2xx body, announced or received; 0: no limit
};

struct HttpRequest {
  std::string url;
  std::string accept;        // the Accept header
  std::string extra_ca_pem;  // certificates trusted besides the system's
  HttpLimits limits;
};

struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // from Content-Length when it is a number
};

struct HttpError {
  std::string message;
  bool responded = false;  // the failure came after the response head arrived
  bool too_large = false;  // the body announced or reached more than limits.max_body
};

// Called for each piece of a 2xx body, in order; `head` is the final response's.
// An exception it throws stops the transfer and becomes the error's message.
using BodySink = std::function<void(const HttpHead& head, std::string_view piece)>;

// Sends the request and streams a 2xx body into `sink`. A non-2xx answer is
// returned without reading its body. Fails with the transport's message, or when
// the body is too large or the sink throws (nothing unwinds through curl). Any thread.
std::expected<HttpHead, HttpError> http_get(const HttpRequest& request, const BodySink& sink);

// Content-Length as a number: decimal digits, one leading "+" allowed.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// "404 Not Found": the code and its standard reason phrase.
std::string status_line(long status);

}  // namespace brimla::update
