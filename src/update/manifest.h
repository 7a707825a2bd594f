#pragma once
// The release manifest: the JSON document an update endpoint answers with.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "update/semver.h"

namespace brimla::update {

using Json = nlohmann::ordered_json;

struct PackageEntry {
  std::string url;  // absolute URL of the package
  std::string signature;  // Base64 of the minisign signature file
};

struct ReleaseManifest {
  Version version;                        // leading "v"s removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;    // canonical RFC 3339
  std::optional<std::map<std::string, PackageEntry>> platforms;  // multi-platform form
  std::optional<PackageEntry> package;    // single-platform form (when `platforms` is absent)
  Json raw;                               // the document as received
};

// What an endpoint's answer may be: at most this many bytes, and JSON nesting at
// most this deep (each object or array counts as one level).
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxManifestDepth = 64;

// `body` as JSON. A body over either limit is refused before the parser sees it
// (the depth is read from the text itself); otherwise fails with the parser's message.
std::expected<Json, std::string> parse_manifest_json(std::string_view body);

// Reads `document` as a release manifest ("version" or "name"; the single form
// needs "url" and "signature"). Fails with the reader's message.
std::expected<ReleaseManifest, std::string> read_manifest(const Json& document);

// The package for `platform_key`, or the "platform ... was not found" message.
std::expected<PackageEntry, std::string> package_for(const ReleaseManifest& manifest, std::string_view platform_key);

}  // namespace brimla::update
