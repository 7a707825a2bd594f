#pragma once
// WebDAV multistatus answers (RFC 4918), read with libxml2: no network access,
// no entity substitution, and documents carrying a DTD are refused.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimla::sync {

// A property found (status 200) in one response. Names are "{namespace}local".
struct DavProperty {
  std::string text;                   // text content, as written
  std::vector<std::string> hrefs;     // texts of child DAV:href elements
  std::vector<std::string> elements;  // names of child elements
  std::vector<std::string> names;     // "name" attributes of child elements (comp name="VTODO")
};

struct DavResponse {
  std::string href;  // as written (percent-encoded, maybe relative)
  int status = 0;    // the response's own status (a removed member); 0 when it has none
  std::map<std::string, DavProperty> found;
};

struct Multistatus {
  std::vector<DavResponse> responses;
  std::optional<std::string> sync_token;
};

inline constexpr std::string_view kDav = "{DAV:}";
inline constexpr std::string_view kCalDav = "{urn:ietf:params:xml:ns:caldav}";

// Reads a DAV:multistatus document; the error says why it is not one.
std::expected<Multistatus, std::string> parse_multistatus(std::string_view body);

// The status code of a status line ("HTTP/1.1 404 Not Found" -> 404), 0 if none.
int status_code(std::string_view line);

// `text` with the five XML special characters escaped.
std::string xml_escape(std::string_view text);

}  // namespace brimla::sync
