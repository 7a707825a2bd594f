/*
 * Speaks CalDAV to a server: finds the task calendars behind an address, lists what changed in
 * one, and reads, writes and deletes items. Client::request does the transfers on one curl handle
 * and maps transport failures to an Error, leaving HTTP statuses to its callers. dav adds the XML
 * parsing and makes hrefs absolute, and discovery, listing and fetch pick properties out of its
 * answer. The handle, its Digest flag and the request count are shared by a client's calls without
 * a lock here, so calls on one client must not overlap.
 */
#include "sync/caldav.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <curl/curl.h>
#include <libxml/parser.h>

#include "digest/sha256_hex.h"
#include "host/url.h"
#include "sync/multistatus.h"

namespace brimla::sync::caldav {

namespace {

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// Binds the D: and C: prefixes used in the request bodies, so it has to stand in the root element
// of each of them.
constexpr std::string_view kNamespaces = " xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"";

// Both libraries need their global set-up before other use, and call_once makes it run a single
// time even when threads arrive together. The constructor, check_url and href_key call it, as any
// of them may come first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
  });
}

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// curl allocates the text, so it is copied and then released with curl_free. A part the URL does
// not have comes back as nullopt, which callers also use as a test for its presence.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string text = value;
  curl_free(value);
  return text;
}

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  return host.find_first_not_of("0123456789.") == std::string::npos;
}

// `href` resolved against `base` (both may be percent-encoded; encoding kept).
std::string resolve(std::string_view base, std::string_view href) {
  Url url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) return std::string(href);
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(href).c_str(), 0) != CURLUE_OK) return std::string(href);
  return part(url.get(), CURLUPART_URL).value_or(std::string(href));
}

// The path (and query) of an absolute URL, for bodies that name resources.
std::string path_of(std::string_view absolute) {
  Url url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(absolute).c_str(), 0) != CURLUE_OK)
    return std::string(absolute);
  return part(url.get(), CURLUPART_PATH).value_or("/");
}

// curl names the effective URL with the user name and password in it.
std::string without_credentials(const std::string& text) {
  Url url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return text;
  // A null value clears just that part and leaves the rest of the URL alone.
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);
  return part(url.get(), CURLUPART_URL).value_or(text);
}

// Names are appended straight to collection addresses: without the slash, /tasks and a.ics would
// join to /tasksa.ics.
std::string with_slash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

Error make_error(ErrorKind kind, std::string text, int status = 0) { return Error{kind, std::move(text), status}; }

// Callers decide first whether a status is a failure. A code with no case of its own, such as 405
// or 503, becomes ErrorKind::server, and discover later uses the stored number to tell such codes
// apart.
Error status_error(int status) {
  switch (status) {
    case 401: return make_error(ErrorKind::auth, "The server refused the user name or password.", status);
    case 403: return make_error(ErrorKind::forbidden, "The server refused access (HTTP 403).", status);
    case 404:
    case 410: return make_error(ErrorKind::not_found, "The server has nothing at this address (HTTP " +
                                                          std::to_string(status) + ").", status);
    case 412: return make_error(ErrorKind::precondition, "The item changed on the server meanwhile.", status);
    default: return make_error(ErrorKind::server, "The server failed (HTTP " + std::to_string(status) + ").", status);
  }
}

Error not_caldav() { return make_error(ErrorKind::not_caldav, "This address does not lead to a CalDAV server."); }

// Each byte gives two digits, high half first: 0xA7 becomes "a7", and 6 bytes make 12 characters.
std::string random_hex(std::size_t bytes) {
  std::string out;
  std::vector<unsigned char> data(bytes);
  if (getrandom(data.data(), data.size(), 0) != static_cast<ssize_t>(data.size()))
    for (auto& byte : data) byte = static_cast<unsigned char>(std::rand());
  for (const unsigned char byte : data) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

// Keys are the namespace followed directly by the local name, with nothing between. The pointer
// leads into `response` and is valid only while that lives.
const DavProperty* find(const DavResponse& response, std::string_view space, std::string_view local) {
  auto found = response.found.find(std::string(space) + std::string(local));
  return found == response.found.end() ? nullptr : &found->second;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Lives as long as the client, so that curl can reuse connections between requests and the choice
// of Digest is remembered.
struct Client::Handle {
  CURL* curl = nullptr;
  bool digest = false;  // the server asked for Digest instead of Basic
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

struct Client::Response {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names, last answer only
  // The address that answered after any redirects; dav resolves hrefs against it.
  std::string effective_url;
};

Client::Client(std::string username, std::string password, ClientOptions options)
    : handle_(std::make_unique<Handle>()),
      username_(std::move(username)),
      password_(std::move(password)),
      options_(std::move(options)) {
  global_init();
  // A null handle is not reported here; request tests for it and returns an Error.
  handle_->curl = curl_easy_init();
}

Client::~Client() {
  // The password leaves memory with the client.
  std::fill(password_.begin(), password_.end(), '\0');
}

Result<std::string> Client::check_url(std::string_view text) {
  global_init();
  const Error insecure = make_error(
      ErrorKind::insecure, "Use an https:// address; plain http:// is allowed only for a server on this computer.");
  Url url(curl_url());
  std::string input(text);
  while (!input.empty() && std::isspace(static_cast<unsigned char>(input.back()))) input.pop_back();
  while (!input.empty() && std::isspace(static_cast<unsigned char>(input.front()))) input.erase(input.begin());
  if (input.find("://") == std::string::npos) input = "https://" + input;
  if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK)
    return std::unexpected(make_error(ErrorKind::unreachable, "This is not a server address."));
  const std::string scheme = lower(part(url.get(), CURLUPART_SCHEME).value_or(""));
  const std::string host = lower(part(url.get(), CURLUPART_HOST).value_or(""));
  if (host.empty()) return std::unexpected(make_error(ErrorKind::unreachable, "This is not a server address."));
  if (part(url.get(), CURLUPART_USER)) return std::unexpected(insecure);  // credentials belong in their own fields  // credentials belong in their own fields
  if (scheme != "https" && !(scheme == "http" && loopback(host))) return std::unexpected(insecure);
  curl_url_set(url.get(), CURLUPART_SCHEME, scheme.c_str(), 0);
  curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return part(url.get(), CURLUPART_URL).value_or(input);
}

// Returns the answer whatever its HTTP status; an Error means that the address was refused or the
// transfer failed. The loop runs at most twice, the second time when the first answer asked for
// Digest.
Result<Client::Response> Client::request(std::string_view method, std::string_view url, std::string_view body,
                                         std::vector<std::string> headers, bool follow) {
  auto checked = check_url(url);
  if (!checked) return std::unexpected(checked.error());
  CURL* curl = handle_->curl;
  if (!curl) return std::unexpected(make_error(ErrorKind::unreachable, "The network library could not start."));

  for (int attempt = 0;; ++attempt) {
    // Drops the options of the previous transfer, among them pointers to locals that no longer
    // exist, but keeps open connections. That is why each option is set again below.
    curl_easy_reset(curl);
    Response response;
    bool too_large = false;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // The callbacks are lambdas without captures, turned into plain function pointers by the unary
    // plus, so their state can reach them only through a user pointer such as this one.
    struct Sink {
      Response* response;
      bool* too_large;
      std::size_t cap;
    } sink{&response, &too_large, options_.max_response};

    const std::string target(*checked);
    const std::string verb(method);
    const bool plain_http = target.starts_with("http://");
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain_http ? "http" : "https");
    // Keeps an https request from being redirected to plain http. curl then stops with
    // CURLE_UNSUPPORTED_PROTOCOL, which has its own case below.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, plain_http ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Bodies travel through curl's POST options, and by default curl drops such a body on a 301,
    // 302 or 303. This keeps the PROPFIND query across the redirect.
    curl_easy_setopt(curl, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    // Stops curl from using signals for its timeouts, which does not go well with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.request_timeout.count()));
    // Lets curl give up as soon as the announced size is over the limit. The write callback
    // enforces the same limit on answers that announce none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_response));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Brimla");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.extra_ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.extra_ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, username_.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    // One scheme per attempt: Basic goes out with the first request, without waiting for a
    // challenge, until a server has asked for Digest.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, handle_->digest ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
    // Changes only the verb that is sent; the body options below decide how curl handles the rest
    // of the request.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    if (!body.empty()) {
      // curl keeps this pointer and does not copy the data, so `body` has to stay alive until the
      // transfer is over.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (verb != "GET") {
      // A DELETE comes here and is sent with an explicit length of zero.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    }
    // A name with nothing after the colon removes that header, so curl does not hold back a large
    // body waiting for "100 Continue". It is popped after the transfer, so a second attempt does
    // not add it twice.
    headers.push_back("Expect:");
    curl_slist* list = nullptr;
    for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
      auto* sink = static_cast<Sink*>(user);
      const std::size_t bytes = size * count;
      // Tested before appending, so the body never grows past the cap. Returning fewer bytes than
      // were given makes curl stop with CURLE_WRITE_ERROR, and too_large tells this case from
      // other write errors.
      if (sink->response->body.size() + bytes > sink->cap) {
        *sink->too_large = true;
        return 0;
      }
      sink->response->body.append(data, bytes);
      return bytes;
    });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
      auto* response = static_cast<Response*>(user);
      std::string_view line(data, size * count);
      // curl passes on the headers of each answer in turn, those of redirects and of a 401
      // included. Clearing at each status line leaves only those of the last one.
      if (line.starts_with("HTTP/")) response->headers.clear();
      const auto colon = line.find(':');
      // Lines without a colon, such as the blank one at the end, are skipped. The line ETag: "a1"
      // is stored under etag with its quotes kept, and a repeated name keeps its last value.
      if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        response->headers[lower(std::string(line.substr(0, colon)))] = std::string(value);
      }
      return size * count;
    });
    // Stops a transfer that was cancelled or moved no byte for stall_timeout (curl's
    // low-speed check does not cover the wait for the first byte of an answer).
    struct Watch {
      const std::function<bool()>* cancelled;
      std::chrono::milliseconds stall;
      // No byte count equals -1, so the first progress call always starts the clock.
      curl_off_t moved = -1;
      std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
      bool stalled = false;
    } watch{&options_.cancelled, options_.stall_timeout};
    // curl calls the progress function only when this option is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                     +[](void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) -> int {
                       auto* watch = static_cast<Watch*>(user);
                       // The function may be unset, hence the first test. A nonzero return ends
                       // the transfer with CURLE_ABORTED_BY_CALLBACK; `stalled` later separates a
                       // stall from a cancellation.
                       if (*watch->cancelled && (*watch->cancelled)()) return 1;
                       const auto now = std::chrono::steady_clock::now();
                       // Counts both directions together. With a stall limit of 30 seconds, a
                       // total standing at 4096 for longer than that aborts, while a single
                       // further byte restarts the clock.
                       if (down + up != watch->moved) {
                         watch->moved = down + up;
                         watch->since = now;
                       } else if (now - watch->since > watch->stall) {
                         watch->stalled = true;
                         return 1;
                       }
                       return 0;
                     });

    // Counts transfers and not calls: a request repeated with Digest adds two.
    ++requests_;
    const CURLcode code = curl_easy_perform(curl);
    // curl uses the list during the transfer without copying it, so it can be freed only now.
    curl_slist_free_all(list);
    headers.pop_back();
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");

    // curl fills the buffer only when it has something more exact to say; otherwise the general
    // text for the code is used.
    const std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    switch (code) {
      case CURLE_OK: break;
      case CURLE_WRITE_ERROR:
      case CURLE_FILESIZE_EXCEEDED:
        if (too_large || code == CURLE_FILESIZE_EXCEEDED)
          return std::unexpected(make_error(ErrorKind::too_large, "The server's answer was too large."));
        return std::unexpected(make_error(ErrorKind::unreachable, "The server could not be reached (" + detail + ")."));
      case CURLE_OPERATION_TIMEDOUT:
        return std::unexpected(make_error(ErrorKind::timeout, "The server stopped answering."));
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
        return std::unexpected(
            make_error(ErrorKind::certificate, "The server's certificate could not be verified (" + detail + ")."));
      case CURLE_ABORTED_BY_CALLBACK:
        if (watch.stalled) return std::unexpected(make_error(ErrorKind::timeout, "The server stopped answering."));
        return std::unexpected(make_error(ErrorKind::cancelled, "Sync was stopped."));
      case CURLE_UNSUPPORTED_PROTOCOL:
        return std::unexpected(make_error(ErrorKind::insecure, "The server sent Brimla to an address that is not https://."));
      default:
        return std::unexpected(make_error(ErrorKind::unreachable, "The server could not be reached (" + detail + ")."));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    // The string belongs to the curl handle, so it is copied into the response before the handle
    // is used again.
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    response.effective_url = without_credentials(effective ? effective : target);

    // Only the first attempt may switch, so a wrong password ends in a 401 answer and not in a
    // loop. The flag stays set, which spares the client's later requests this extra round.
    if (response.status == 401 && attempt == 0 && !handle_->digest) {
      const std::string challenge = lower(response.headers["www-authenticate"]);
      if (challenge.find("digest") != std::string::npos && challenge.find("basic") == std::string::npos) {
        handle_->digest = true;
        continue;
      }
    }
    return response;
  }
}

// Accepts only a 207 answer and returns it parsed. `effective` may be null; otherwise it receives,
// on success, the address that answered.
Result<sync::Multistatus> Client::dav(std::string_view method, std::string_view url, std::string_view depth,
                                std::string_view body, std::string* effective) {
  std::vector<std::string> headers = {"Content-Type: application/xml; charset=utf-8"};
  if (!depth.empty()) headers.push_back("Depth: " + std::string(depth));
  // Only PROPFIND follows redirects. For a REPORT a 3xx answer comes back as it is and ends as an
  // Error of kind server.
  auto response = request(method, url, body, std::move(headers), method == "PROPFIND");
  if (!response) return std::unexpected(response.error());
  if (response->status != 207) {
    Error error = status_error(static_cast<int>(response->status));
    // Success without a multistatus body means that something answers here, but not as WebDAV, as
    // an ordinary web page would.
    if (response->status >= 200 && response->status < 300) error = not_caldav();
    // An outdated sync token is recognised by the name of the WebDAV precondition in the body,
    // since the status alone can mean other things. The Error carries 409 whichever of the three
    // came.
    if ((response->status == 403 || response->status == 409 || response->status == 400) &&
        response->body.find("valid-sync-token") != std::string::npos)
      error = make_error(ErrorKind::invalid_token, "The server no longer knows the last sync.", 409);
    return std::unexpected(error);
  }
  auto parsed = parse_multistatus(response->body);
  if (!parsed)
    return std::unexpected(make_error(ErrorKind::malformed, "The server's answer could not be read (" + parsed.error() + ")."));
  const std::string base = response->effective_url;
  // Servers may send bare paths or full addresses. Resolving the item hrefs here, and those inside
  // properties below, lets callers pass them straight to later requests.
  for (auto& item : parsed->responses) item.href = resolve(base, item.href);
  for (auto& item : parsed->responses)
    for (auto& [name, property] : item.found)
      for (auto& href : property.hrefs) href = resolve(base, href);
  if (effective) *effective = base;
  return std::move(*parsed);
}

// Works in two stages. First it probes up to two addresses until one reveals the calendar home or
// is itself a calendar for tasks; then it lists the calendars in that home. The result holds only
// calendars that can take tasks, and its list may be empty when a home was found.
Result<Discovery> Client::discover(std::string_view server_url) {
  auto start = check_url(server_url);
  if (!start) return std::unexpected(start.error());
  const std::string well_known = host::origin_of(*start) + "/.well-known/caldav";
  std::vector<std::string> candidates = {*start, well_known};
  if (path_of(*start) == "/") std::swap(candidates[0], candidates[1]);

  const std::string probe = std::string(kXmlHead) + "<D:propfind" + std::string(kNamespaces) +
                            "><D:prop><D:current-user-principal/><C:calendar-home-set/><D:resourcetype/>"
                            "<D:displayname/><C:supported-calendar-component-set/></D:prop></D:propfind>";
  std::optional<std::string> home;
  std::optional<Collection> direct;
  std::optional<Error> last;
  for (const auto& candidate : candidates) {
    std::string effective;
    auto answer = dav("PROPFIND", candidate, "0", probe, &effective);
    if (!answer) {
      const ErrorKind kind = answer.error().kind;
      // These kinds only rule out this candidate, so the next one is tried. Others, such as auth,
      // certificate or cancelled, end the search at once.
      if (kind != ErrorKind::not_found && kind != ErrorKind::forbidden && kind != ErrorKind::not_caldav &&
          kind != ErrorKind::server && kind != ErrorKind::malformed)
        return std::unexpected(answer.error());
      last = answer.error();
      continue;
    }
    std::optional<std::string> principal;
    for (const auto& response : answer->responses) {
      if (auto set = find(response, kCalDav, "calendar-home-set"); set && !set->hrefs.empty()) home = set->hrefs.front();
      if (auto who = find(response, kDav, "current-user-principal"); who && !who->hrefs.empty())
        principal = who->hrefs.front();
      if (auto type = find(response, kDav, "resourcetype");
          type && contains(type->elements, std::string(kCalDav) + "calendar")) {
        auto comps = find(response, kCalDav, "supported-calendar-component-set");
        // A calendar that does not name its component types is taken to accept tasks; one that
        // names them must include VTODO.
        if (!comps || comps->names.empty() || contains(comps->names, "VTODO")) {
          auto name = find(response, kDav, "displayname");
          direct = Collection{with_slash(response.href), name ? name->text : std::string()};
        }
      }
    }
    // Some servers name only the principal at first, so the home is asked for there in a second
    // step. A 403 or 404 from the principal does not end the search.
    if (!home && principal) {
      const std::string ask = std::string(kXmlHead) + "<D:propfind" + std::string(kNamespaces) +
                              "><D:prop><C:calendar-home-set/></D:prop></D:propfind>";
      auto owner = dav("PROPFIND", *principal, "0", ask);
      if (!owner && owner.error().kind != ErrorKind::not_found && owner.error().kind != ErrorKind::forbidden)
        return std::unexpected(owner.error());
      if (owner)
        for (const auto& response : owner->responses)
          if (auto set = find(response, kCalDav, "calendar-home-set"); set && !set->hrefs.empty()) home = set->hrefs.front();
    }
    if (home || direct) break;
  }
  if (!home && !direct) {
    // A web server without WebDAV refuses PROPFIND (400, 405, 501); a failing one says 5xx.
    const bool failing = last && ((last->kind == ErrorKind::server && last->status >= 500 && last->status != 501) ||
                                  last->kind == ErrorKind::malformed);
    return std::unexpected(failing ? *last : not_caldav());
  }

  Discovery discovery;
  if (home) {
    discovery.home = with_slash(*home);
    const std::string list = std::string(kXmlHead) + "<D:propfind" + std::string(kNamespaces) +
                             "><D:prop><D:resourcetype/><D:displayname/><C:supported-calendar-component-set/>"
                             "</D:prop></D:propfind>";
    // Depth 1 covers the home and its direct children, so calendars nested deeper are not found.
    auto members = dav("PROPFIND", discovery.home, "1", list);
    if (!members) return std::unexpected(members.error());
    for (const auto& response : members->responses) {
      auto type = find(response, kDav, "resourcetype");
      if (!type || !contains(type->elements, std::string(kCalDav) + "calendar")) continue;
      auto comps = find(response, kCalDav, "supported-calendar-component-set");
      if (comps && !comps->names.empty() && !contains(comps->names, "VTODO")) continue;
      const std::string url = with_slash(response.href);
      // The home is part of its own listing and is left out. If it is a calendar too, it can still
      // enter through `direct` below.
      if (href_key(url) == href_key(discovery.home)) continue;
      auto name = find(response, kDav, "displayname");
      std::string shown = name ? name->text : std::string();
      if (shown.empty()) {
        std::string path = path_of(url);
        // with_slash guarantees the final slash; once it is gone, /cal/tasks/ yields "tasks" as
        // the name to show.
        path.pop_back();
        shown = path.substr(path.find_last_of('/') + 1);
      }
      discovery.collections.push_back({url, shown});
    }
  } else {
    // With no home known, the calendar that was found directly stands in for it.
    discovery.home = direct->url;
  }
  // The given address may also be in the listing. Comparing by href_key keeps a different spelling
  // of it from adding the calendar twice.
  if (direct && std::none_of(discovery.collections.begin(), discovery.collections.end(),
                             [&](const Collection& c) { return href_key(c.url) == href_key(direct->url); }))
    discovery.collections.push_back(*direct);
  return discovery;
}

// The address is built from random digits and not from `name`, so a name needs no URL encoding and
// two collections may share one. The name is sent only as the escaped displayname.
Result<Collection> Client::make_collection(std::string_view home, std::string_view name) {
  const std::string url = with_slash(std::string(home)) + "brimla-" + random_hex(6) + "/";
  const std::string body = std::string(kXmlHead) + "<C:mkcalendar" + std::string(kNamespaces) +
                           "><D:set><D:prop><D:displayname>" + xml_escape(name) +
                           "</D:displayname><C:supported-calendar-component-set><C:comp name=\"VTODO\"/>"
                           "</C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>";
  auto response = request("MKCALENDAR", url, body, {"Content-Type: application/xml; charset=utf-8"});
  if (!response) return std::unexpected(response.error());
  if (response->status != 201 && response->status != 200) return std::unexpected(status_error(static_cast<int>(response->status)));
  return Collection{url, std::string(name)};
}

// Asks for the changes since `token` and returns them with the token to pass next time. Only
// addresses and etags come back; fetch reads the contents.
Result<Changes> Client::sync_collection(std::string_view collection, const std::optional<std::string>& token) {
  const std::string body = std::string(kXmlHead) + "<D:sync-collection" + std::string(kNamespaces) + "><D:sync-token>" +
                           xml_escape(token.value_or("")) +
                           "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
                           "</D:sync-collection>";
  auto answer = dav("REPORT", collection, "0", body);
  if (!answer) return std::unexpected(answer.error());
  // Without a new token the next call could not continue from here, so such an answer counts as a
  // failure.
  if (!answer->sync_token) return std::unexpected(not_caldav());
  Changes changes;
  changes.token = *answer->sync_token;
  const std::string self = href_key(collection);
  for (const auto& response : answer->responses) {
    // A server may report the collection itself among its members; it is not an item.
    if (href_key(response.href) == self) continue;
    // Deletions are entries with their own status inside the 207 answer. A 404 for the whole
    // request has already become an Error in dav.
    if (response.status == 404 || response.status == 410) {
      changes.removed.push_back(response.href);
    } else if (auto etag = find(response, kDav, "getetag")) {
      changes.changed.push_back({response.href, etag->text});
    }
  }
  return changes;
}

// Lists the items that contain a VTODO, by address and etag and independent of any sync token.
Result<std::vector<Member>> Client::list_tasks(std::string_view collection) {
  const std::string body = std::string(kXmlHead) + "<C:calendar-query" + std::string(kNamespaces) +
                           "><D:prop><D:getetag/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\">"
                           "<C:comp-filter name=\"VTODO\"/></C:comp-filter></C:filter></C:calendar-query>";
  auto answer = dav("REPORT", collection, "1", body);
  if (!answer) return std::unexpected(answer.error());
  std::vector<Member> members;
  const std::string self = href_key(collection);
  for (const auto& response : answer->responses)
    if (auto etag = find(response, kDav, "getetag"); etag && href_key(response.href) != self)
      members.push_back({response.href, etag->text});
  return members;
}

// Reads the items in batches: 120 hrefs with a batch of 50 make requests for 50, 50 and 20. An
// error in one batch discards what the earlier ones brought. Entries lacking data or etag are left
// out, so the result can be shorter than `hrefs`.
Result<std::vector<Resource>> Client::fetch(std::string_view collection, std::span<const std::string> hrefs) {
  std::vector<Resource> resources;
  // At least 1, because a step of zero would never move `first` forward.
  const std::size_t batch = std::max<std::size_t>(1, options_.multiget_batch);
  for (std::size_t first = 0; first < hrefs.size(); first += batch) {
    // Items are named by path in the body, while the hrefs in the result are absolute again,
    // because dav resolves them.
    std::string body(kXmlHead);
    body.append("<C:calendar-multiget").append(kNamespaces).append("><D:prop><D:getetag/><C:calendar-data/></D:prop>");
    for (std::size_t i = first; i < std::min(hrefs.size(), first + batch); ++i)
      body += "<D:href>" + xml_escape(path_of(hrefs[i])) + "</D:href>";
    body += "</C:calendar-multiget>";
    auto answer = dav("REPORT", collection, "", body);
    if (!answer) return std::unexpected(answer.error());
    for (const auto& response : answer->responses) {
      auto data = find(response, kCalDav, "calendar-data");
      auto etag = find(response, kDav, "getetag");
      if (data && etag) resources.push_back({response.href, etag->text, data->text});
    }
  }
  return resources;
}

Result<std::optional<std::string>> Client::put(std::string_view href, std::string_view text,
                                               const std::optional<std::string>& etag) {
  std::vector<std::string> headers = {"Content-Type: text/calendar; charset=utf-8"};
  // With an etag the write replaces exactly that version; without one it may only create. Neither
  // overwrites a change made on the server meanwhile.
  headers.push_back(etag ? "If-Match: " + *etag : "If-None-Match: *");
  auto response = request("PUT", href, text, std::move(headers));
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status >= 300) {
    // A resource already there answers If-None-Match: * with 412 too.
    return std::unexpected(status_error(static_cast<int>(response->status)));
  }
  auto found = response->headers.find("etag");
  // If-Match needs a strong etag, so a weak one (W/) is treated as missing. Nullopt then means
  // that the item is stored but its etag is not known.
  if (found == response->headers.end() || found->second.starts_with("W/")) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

// With an etag only that version is deleted; without one, whichever version is there.
Result<void> Client::remove(std::string_view href, const std::optional<std::string>& etag) {
  std::vector<std::string> headers;
  if (etag) headers.push_back("If-Match: " + *etag);
  auto response = request("DELETE", href, "", std::move(headers));
  if (!response) return std::unexpected(response.error());
  // An item that is already gone counts as deleted, so repeating the call succeeds.
  if ((response->status >= 200 && response->status < 300) || response->status == 404 || response->status == 410) return {};
  return std::unexpected(status_error(static_cast<int>(response->status)));
}

// The same collection and uid give the same address each time. The uid a b@x becomes
// a%20b%40x.ics.
std::string resource_url(std::string_view collection, std::string_view uid) {
  std::string name;
  // The test for empty comes first because front() on an empty view is undefined. A uid that is
  // too long, holds a slash or backslash, or starts with a dot gets a name made from its hash.
  const bool awkward = uid.empty() || uid.size() > 200 || uid.find('/') != std::string_view::npos ||
                       uid.find('\\') != std::string_view::npos || uid.front() == '.';
  if (awkward) {
    name = "brimla-" + sha256_hex(uid);
  } else {
    // Works on bytes, so a character of several bytes gives several escapes: é in UTF-8 becomes
    // %C3%A9.
    for (const unsigned char c : uid) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        name += static_cast<char>(c);
      } else {
        constexpr char kDigits[] = "0123456789ABCDEF";
        name += '%';
        name += kDigits[c >> 4];
        name += kDigits[c & 0xF];
      }
    }
  }
  return with_slash(std::string(collection)) + name + ".ics";
}

std::string href_key(std::string_view text) {
  global_init();
  Url url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::string(text);
  const std::string scheme = lower(part(url.get(), CURLUPART_SCHEME).value_or(""));
  const std::string host = lower(part(url.get(), CURLUPART_HOST).value_or(""));
  auto port = part(url.get(), CURLUPART_PORT);
  std::string path = part(url.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("/");
  // The length test keeps the root path "/" from becoming empty.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return scheme + "://" + host + (port ? ":" + *port : "") + path;
}

}  // namespace brimla::sync::caldav
