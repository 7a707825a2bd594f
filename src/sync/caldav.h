#pragma once
// A CalDAV client (RFC 4791, RFC 6578, RFC 6764) on libcurl: discovery, task
// collections, incremental listing, fetching, conditional writes. HTTPS with
// the system's trust store; plain HTTP only to a loopback address. Blocking:
// one Client is used by one thread at a time.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimla::sync {
struct Multistatus;
}

namespace brimla::sync::caldav {

using namespace std::chrono_literals;

struct ClientOptions {
  std::chrono::milliseconds connect_timeout = 15s;
  std::chrono::milliseconds stall_timeout = 30s;     // no byte moved for this long: stopped answering
  std::chrono::milliseconds request_timeout = 300s;  // one whole request
  std::size_t max_response = 64u << 20;              // bytes of one answer
  std::size_t multiget_batch = 200;                  // resources per calendar-multiget
  std::string extra_ca_file;                         // PEM trusted besides the system's (tests only)
  std::function<bool()> cancelled;                   // polled during transfers; true stops them
};

enum class ErrorKind {
  insecure,      // not https, and not http to this computer
  unreachable,   // name, connection or transfer failure
  timeout,       // the server stopped answering
  certificate,   // the server's certificate could not be verified
  auth,          // 401: user name or password refused
  forbidden,     // 403
  not_found,     // 404 or 410
  precondition,  // 412: the resource changed meanwhile
  not_caldav,    // the answers are not those of a CalDAV server
  invalid_token, // the sync token is no longer valid
  server,        // any other failure status (5xx...)
  too_large,     // an answer beyond max_response
  malformed,     // XML that cannot be read
  cancelled,
};

struct Error {
  ErrorKind kind;
  std::string text;  // plain words for the person, never the password
  int status = 0;    // HTTP status where there was one
};

template <class T>
using Result = std::expected<T, Error>;

struct Collection {
  std::string url;   // absolute, ends with "/"
  std::string name;  // display name, else the last path segment
};

struct Discovery {
  std::string home;  // calendar home set (absolute URL)
  std::vector<Collection> collections;  // those that may hold VTODO
};

struct Member {
  std::string href;  // absolute URL
  std::string etag;
};

struct Changes {
  std::vector<Member> changed;       // new or changed since the token (all members without one)
  std::vector<std::string> removed;  // absolute URLs
  std::string token;                 // the new token
};

struct Resource {
  std::string href;  // absolute URL
  std::string etag;
  std::string text;
};

class Client {
 public:
  Client(std::string username, std::string password, ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // `url` normalised (scheme and host lower case, a path), when it is https, or
  // http to 127.0.0.0/8, ::1 or localhost; else an `insecure` error.
  static Result<std::string> check_url(std::string_view url);

  // The person's calendar home and its collections that accept VTODO, found
  // from `server_url` (the address itself, /.well-known/caldav, the principal).
  Result<Discovery> discover(std::string_view server_url);

  // MKCALENDAR of a new task collection named `name` under `home`.
  Result<Collection> make_collection(std::string_view home, std::string_view name);

  // RFC 6578 sync-collection from `token` (nullopt: from the start). A refused
  // token gives invalid_token; a server without the report gives forbidden,
  // not_found or server.
  Result<Changes> sync_collection(std::string_view collection, const std::optional<std::string>& token);

  // Every VTODO member with its ETag (calendar-query).
  Result<std::vector<Member>> list_tasks(std::string_view collection);

  // The resources `hrefs` (calendar-multiget, in batches); missing ones are left out.
  Result<std::vector<Resource>> fetch(std::string_view collection, std::span<const std::string> hrefs);

  // PUT with If-Match: `etag`, or If-None-Match: * when nullopt. Answers the new
  // ETag when the server gives one.
  Result<std::optional<std::string>> put(std::string_view href, std::string_view text,
                                         const std::optional<std::string>& etag);

  // DELETE with If-Match: `etag` (none when nullopt). A resource already gone is success.
  Result<void> remove(std::string_view href, const std::optional<std::string>& etag);

  // Requests made so far (for measurements).
  std::size_t requests() const { return requests_; }

 private:
  struct Response;
  Result<Response> request(std::string_view method, std::string_view url, std::string_view body,
                           std::vector<std::string> headers, bool follow = false);
  Result<sync::Multistatus> dav(std::string_view method, std::string_view url, std::string_view depth,
                                 std::string_view body, std::string* effective = nullptr);

  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string username_, password_;
  ClientOptions options_;
  std::size_t requests_ = 0;
};

// The resource URL for a new task with `uid` in `collection`: the UID
// percent-encoded + ".ics", or a digest of it where a server could not take
// it as a name (a "/" in it, or very long).
std::string resource_url(std::string_view collection, std::string_view uid);

// A key under which two spellings of the same resource URL compare equal
// (percent-decoded path, lower-case scheme and host).
std::string href_key(std::string_view url);

}  // namespace brimla::sync::caldav
