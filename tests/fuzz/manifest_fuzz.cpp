// The release manifest reader, fed any text as an update endpoint might answer,
// and the choice of this build's package from it. Text over the size or nesting
// limit never reaches the JSON parser; a manifest is either refused with a reason
// or holds exactly what the document says, in the normalised forms the reader
// promises.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/bundle.h"
#include "update/manifest.h"
#include "update/rfc3339.h"
#include "update/url.h"

namespace {

using namespace brimla::update;

void check(bool holds) {
  if (!holds) std::abort();
}

// A normalised URL normalises to itself, and it came from the document's text.
void check_entry(const PackageEntry& entry, const Json& source) {
  check(source.at("signature").get<std::string>() == entry.signature);
  check(parse_url(source.at("url").get<std::string>()) == entry.url);
  check(parse_url(entry.url) == entry.url);
}

void check_choice(const ReleaseManifest& manifest, std::string_view key) {
  auto package = package_for(manifest, key);
  if (!manifest.platforms) {
    // The single form serves every platform.
    check(package && package->url == manifest.package->url && package->signature == manifest.package->signature);
    return;
  }
  auto entry = manifest.platforms->find(std::string(key));
  if (entry == manifest.platforms->end()) {
    check(!package && package.error().find(key) != std::string::npos);
    return;
  }
  check(package && package->url == entry->second.url && package->signature == entry->second.signature);
}

// Levels of arrays and objects, walked without recursion.
std::size_t depth_of(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> open{{&value, 1}};
  while (!open.empty()) {
    const auto [node, depth] = open.back();
    open.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const Json& child : *node) open.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_manifest_json(body);
  if (!parsed) {
    // Refused by a limit, or not JSON: the check fails before the reader.
    check(!parsed.error().empty());
    return -1;
  }
  const Json& document = *parsed;
  check(body.size() <= kMaxManifestBytes && depth_of(document) <= kMaxManifestDepth);
  auto manifest = read_manifest(document);
  if (!manifest) {
    check(!manifest.error().empty());
    return 0;
  }
  check(manifest->raw == document);

  // The version as written, less its leading "v"s.
  auto field = document.find("version");
  if (field == document.end() || field->is_null()) field = document.find("name");
  const std::string written = field->get<std::string>(), text = manifest->version.text();
  check(written.size() >= text.size() && written == std::string(written.size() - text.size(), 'v') + text);

  if (manifest->pub_date) check(normalize_rfc3339(*manifest->pub_date) == *manifest->pub_date);

  // `platforms` wins over the single form whenever it is there.
  check(manifest->platforms.has_value() != manifest->package.has_value());
  if (manifest->platforms) {
    const Json& platforms = document.at("platforms");
    check(platforms.size() == manifest->platforms->size());
    for (const auto& [key, entry] : *manifest->platforms) {
      check_entry(entry, platforms.at(key));
      check_choice(*manifest, key);
    }
  } else {
    check_entry(*manifest->package, document);
  }
  check_choice(*manifest, platform_key(build_target(), build_arch()));
  check_choice(*manifest, "");
  return 0;
}
