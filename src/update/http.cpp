/*
 * Performs one HTTPS GET per call on a fresh libcurl handle and passes a 2xx body to the caller's
 * sink piece by piece. A Transfer on the stack of http_get links the callbacks: the header
 * callback records the announced length, the body callback fetches the status, applies the size
 * limit and notes why it stopped. curl reports each such stop as the same write error, so http_get
 * must consult those notes before curl's own result code.
 */
#include "update/http.h"

#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "errors/with_cause.h"

namespace brimla::update {

namespace {

// Kept apart from `aborted`: stopping a 2xx body is an error for the caller, while leaving a
// non-2xx body unread is a normal answer.
enum class Stop { None, TooLarge, SinkFailed };

// Borrows the sink and the certificate text, so it must not outlive the request. http_get fills it
// by position, so reordering the fields changes what they receive.
struct Transfer {
  CURL* curl;
  const BodySink* sink;
  std::uint64_t max_body;
  HttpHead head;
  std::uint64_t received = 0;
  bool aborted = false;  // we stopped reading a non-2xx body
  Stop stop = Stop::None;  // we stopped reading a 2xx body, and why
  std::string sink_error;
  std::string_view extra_ca;
};

// The tail loop also drops CR and LF, because curl hands over header lines with their line ending.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool iequals_prefix(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

// curl calls this once per complete header line, which is not null-terminated. Returning any other
// count than the one offered would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each response (redirects included) starts with its status line.
  if (line.starts_with("HTTP/")) {
    // Without this reset a redirect's length would be held against the final body: a 302
    // announcing 154 bytes, then a 200 announcing none, must leave no length. Status 0 makes
    // on_body ask curl again.
    transfer->head.content_length.reset();
    transfer->head.status = 0;
  }
  else if (iequals_prefix(line, "content-length:"))
    transfer->head.content_length = parse_content_length(trim(line.substr(15)));
  return size * count;
}

// Returning 0 for a non-empty piece makes curl end the transfer, so the reason is stored before
// each such return.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->head.status == 0) {
    // The body of the final response begins: its status is known now.
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    transfer->head.status = status;
  }
  if (transfer->head.status < 200 || transfer->head.status > 299) {
    transfer->aborted = true;
    return 0;  // not a body we want
  }
  const std::size_t length = size * count;
  const std::uint64_t limit = transfer->max_body;
  // With a limit of 1000, an announced 1001 stops at the first piece, before the sink sees
  // anything. Without an announcement, 900 bytes received plus a piece of 200 stops before that
  // piece is passed on.
  if (limit > 0 && ((transfer->head.content_length && *transfer->head.content_length > limit) ||
                    transfer->received + length > limit)) {
    transfer->stop = Stop::TooLarge;
    return 0;
  }
  transfer->received += length;
  // Nothing may unwind through curl's C frames: a throwing sink ends the transfer.
  try {
    (*transfer->sink)(transfer->head, std::string_view(data, length));
  } catch (const std::exception& e) {
    transfer->stop = Stop::SinkFailed;
    // Copying the message may itself throw. `stop` is already set, so the failure is still
    // reported, just without its cause.
    try {
      transfer->sink_error = e.what();
    } catch (...) {
    }
    return 0;
  } catch (...) {
    transfer->stop = Stop::SinkFailed;
    return 0;
  }
  return length;
}

// Adds the extra certificates to the store curl's TLS context already holds.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string_view*>(user);
  // The BIO reads the caller's text in place without copying it, and both are needed only during
  // this callback.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), BIO_free);
  if (!bio) return CURLE_OUT_OF_MEMORY;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  // Ends at the first read that yields no certificate, be it the end of the text or a malformed
  // block; those added earlier stay. The store holds its own reference, so each one is freed here.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  // Text that adds no certificate fails the transfer instead of quietly going on with the system's
  // store alone.
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Concurrent first requests wait here until one thread has finished curl's global setup, which is
// not thread-safe in every libcurl build.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Gives nullopt for an empty value, a non-digit or a number beyond 64 bits, so on_header then
// treats the length as unannounced.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `n` cannot wrap. At n = 1844674407370955161 a digit 5 still
    // fits and gives UINT64_MAX, while a digit 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// A code missing from the table gives the bare number, such as "299".
std::string status_line(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {100, "Continue"}, {101, "Switching Protocols"}};
  std::string line = std::to_string(status);
  for (const auto& [code, reason] : kReasons)
    if (code == status) return line + " " + reason;
  return line;
}

std::expected<HttpHead, HttpError> http_get(const HttpRequest& request, const BodySink& sink) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpError{"could not start an HTTP transfer", false});
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  const std::string accept = "Accept: " + request.accept;
  headers.reset(curl_slist_append(headers.release(), accept.c_str()));

  Transfer transfer{curl.get(), &sink, request.limits.max_body, {}, 0, false, Stop::None, {}, request.extra_ca_pem};
  // Starts empty so that a failure for which curl writes no detail adds no stray text.
  char error[CURL_ERROR_SIZE] = "";
  const std::string user_agent(kUserAgent);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  // Set for the first URL and for redirects alike, so a redirect to plain http fails the transfer.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for timeouts, which would disturb other threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (request.limits.connect.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
  if (request.limits.total.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total.count()));
  if (request.limits.stall.count() > 0) {
    // Gives up when the speed stays below one byte per second for the whole stall time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall.count()));
  }
  if (!request.extra_ca_pem.empty()) {
    // A fresh store per transfer, so the extra CA never leaks into a cached one.
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    // The callback casts its argument to SSL_CTX, so this needs a libcurl built on OpenSSL or a
    // compatible library.
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &transfer.extra_ca);
  }

  const CURLcode result = curl_easy_perform(c);
  long status = 0;
  // Read again because on_body sets the status only when body data arrives; an empty 204 would
  // otherwise be returned as 0.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  transfer.head.status = status;
  // Must come before the result check, since curl reports the refused body as a write error.
  if (transfer.aborted) return transfer.head;
  if (transfer.stop == Stop::TooLarge)
    return std::unexpected(HttpError{"the response is larger than the limit of " +
                                         std::to_string(request.limits.max_body) + " bytes", true, true});
  if (transfer.stop == Stop::SinkFailed)
    return std::unexpected(HttpError{with_cause("the response could not be taken in", transfer.sink_error), true});
  // A nonzero status marks that a response had begun: a timeout in mid-body sets `responded`, a
  // refused first connection does not.
  if (result != CURLE_OK) {
    return std::unexpected(HttpError{with_cause(curl_easy_strerror(result), error), status != 0});
  }
  return transfer.head;
}

}  // namespace brimla::update
