#pragma once
// Absolute URLs and the endpoint templates of the update service.

#include <expected>
#include <string>
#include <string_view>

namespace brimla::update {

// `text` as an absolute URL in normalised form, or the URL parser's message.
std::expected<std::string, std::string> parse_url(std::string_view text);

// The version as it goes into a URL: bytes below 0x20, 0x7F, "+" and every byte of
// a non-ASCII character written as "%XX" (upper-case hex); the rest as is.
std::string percent_encode_version(std::string_view version);

// `endpoint` with "{{current_version}}", "{{target}}" and "{{arch}}" replaced,
// each also in its percent-encoded form ("%7B%7B...%7D%7D").
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version, std::string_view target,
                            std::string_view arch);

}  // namespace brimla::update
