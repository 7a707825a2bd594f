#pragma once
// Unpacks an update package (gzip-compressed tar of one top directory).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimla::update {

// Unpacks `tar_gz` into the existing, empty directory `into` with the first path
// component of every entry dropped and the recorded permission bits masked to at
// most 0755 (no set-id or sticky bit, no group or world write; `into` too). Takes
// only directories, regular files, symbolic and hard links; refuses absolute paths,
// ".." components, links that could lead outside `into`, and writing through links.
// Fails with the first error; what was unpacked stays for the caller to remove.
// Any thread.
std::expected<void, std::string> extract_package(std::string_view tar_gz, const std::filesystem::path& into);

}  // namespace brimla::update
