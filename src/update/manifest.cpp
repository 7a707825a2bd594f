/*
 * Turns an endpoint's JSON answer into a ReleaseManifest and picks one platform's package from it.
 * The text is first bounded in size and depth and parsed, then its fields are read in a fixed
 * order, stopping at the first error. Each manifest read successfully holds either the platform
 * map or the single package, and the final lookup relies on that.
 */
#include "update/manifest.h"

#include <algorithm>

#include "update/rfc3339.h"
#include "update/url.h"

namespace brimla::update {

namespace {

using Error = std::unexpected<std::string>;

// Objects fall through to "map", the word the error messages use for them.
std::string type_name(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  return "map";
}

// The text member `key` of `object`; nullopt when absent (or null), an error when not text.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string())
    return Error("invalid type: " + type_name(*found) + ", expected a string for `" + key + "`");
  return found->get<std::string>();
}

// Null counts as missing, and `url` is checked first, so an entry lacking both fields reports
// `url`. The signature is taken as plain text and not decoded here.
std::expected<PackageEntry, std::string> read_entry(const Json& entry, std::string_view key) {
  if (!entry.is_object()) return Error("invalid type: " + type_name(entry) + ", expected a map for `" + std::string(key) + "`");
  PackageEntry out;
  for (const char* field : {"url", "signature"}) {
    auto value = optional_text(entry, field);
    if (!value) return Error(value.error());
    if (!*value) return Error(std::string("missing field `") + field + "`");
    (std::string_view(field) == "url" ? out.url : out.signature) = **value;
  }
  auto url = parse_url(out.url);
  if (!url) return Error("invalid value for `url`: " + url.error());
  // Stores what parse_url returned, not the text as written in the document.
  out.url = *url;
  return out;
}

// The deepest nesting of `text` read as JSON: brackets outside strings, counted
// up to the point where they pass `limit`. Malformed text is the parser's business.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  // Brackets inside strings are skipped, so {"a":"[["} has depth 1. `escaped` keeps the quote in
  // \" from ending the string early.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Stops at the first bracket past the limit, so the result is at most limit + 1, which is
      // enough for the caller's comparison.
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned counter.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::expected<Json, std::string> parse_manifest_json(std::string_view body) {
  if (body.size() > kMaxManifestBytes)
    return Error("the release manifest is larger than the limit of " + std::to_string(kMaxManifestBytes) + " bytes");
  // Copying a Json value, as read_manifest does for `raw`, recurses once per level, so this also
  // bounds the stack used later.
  if (nesting_depth(body, kMaxManifestDepth) > kMaxManifestDepth)
    return Error("the release manifest nests deeper than " + std::to_string(kMaxManifestDepth) + " levels");
  try {
    // Throws on malformed text. Only the library's own exceptions become an error result; running
    // out of memory still propagates.
    return Json::parse(body);
  } catch (const Json::exception& e) {
    return Error(std::string(e.what()));
  }
}

std::expected<ReleaseManifest, std::string> read_manifest(const Json& document) {
  if (!document.is_object()) return Error("invalid type: " + type_name(document) + ", expected a release manifest map");
  ReleaseManifest m;
  m.raw = document;

  auto version = optional_text(document, "version");
  if (!version) return Error(version.error());
  // "name" is tried when "version" is absent or null. A "version" of another type has already
  // failed and does not fall back.
  if (!*version) {
    version = optional_text(document, "name");
    if (!version) return Error(version.error());
  }
  if (!*version) return Error(std::string("missing field `version`"));
  // A view into `version`, which must stay unchanged until parsing is done. "vv1.2.0" is parsed as
  // "1.2.0".
  std::string_view text = **version;
  while (text.starts_with('v')) text.remove_prefix(1);
  auto parsed = parse_version(text);
  if (!parsed) return Error(parsed.error());
  m.version = std::move(*parsed);

  auto notes = optional_text(document, "notes");
  if (!notes) return Error(notes.error());
  m.notes = std::move(*notes);

  auto date = optional_text(document, "pub_date");
  if (!date) return Error(date.error());
  // The date is optional, but a malformed one rejects the whole manifest.
  if (*date) {
    auto normal = normalize_rfc3339(**date);
    if (!normal) return Error("invalid value for `pub_date`: " + normal.error());
    m.pub_date = std::move(*normal);
  }

  // A platform map takes precedence: the top-level "url" and "signature" are then not read, even
  // if they are malformed. Null counts as absent.
  if (auto platforms = document.find("platforms"); platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return Error("invalid type: " + type_name(*platforms) + ", expected a map for `platforms`");
    m.platforms.emplace();
    // Reads the entries of all platforms, so a bad entry for a foreign platform also rejects the
    // manifest. An empty map passes here and fails later in package_for.
    for (const auto& [key, entry] : platforms->items()) {
      auto read = read_entry(entry, key);
      if (!read) return Error(read.error());
      m.platforms->emplace(key, std::move(*read));
    }
    return m;
  }

  auto url = optional_text(document, "url");
  if (!url) return Error(url.error());
  if (!*url) return Error(std::string("the `url` field was not set on the updater response"));
  auto signature = optional_text(document, "signature");
  if (!signature) return Error(signature.error());
  if (!*signature) return Error(std::string("the `signature` field was not set on the updater response"));
  auto normal = parse_url(**url);
  if (!normal) return Error("invalid value for `url`: " + normal.error());
  m.package = PackageEntry{std::move(*normal), std::move(**signature)};
  return m;
}

// Expects a manifest from read_manifest: without `platforms`, `package` is dereferenced unchecked.
// The key must match exactly, and the entry is returned as a copy.
std::expected<PackageEntry, std::string> package_for(const ReleaseManifest& manifest, std::string_view platform_key) {
  if (manifest.platforms) {
    auto found = manifest.platforms->find(std::string(platform_key));
    if (found == manifest.platforms->end())
      return Error("the platform `" + std::string(platform_key) + "` was not found on the response `platforms` object");
    return found->second;
  }
  return *manifest.package;
}

}  // namespace brimla::update
