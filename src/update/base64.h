#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding required, no stray bits) and
// the UTF-8 check that the signature texts need.

#include <expected>
#include <string>
#include <string_view>

namespace brimla::update {

// `bytes` in standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

// The decoded bytes, or a description of why `text` is not canonical Base64.
std::expected<std::string, std::string> base64_decode(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes);

}  // namespace brimla::update
