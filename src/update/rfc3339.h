#pragma once
// RFC 3339 date-times as the release manifest carries them.

#include <expected>
#include <string>
#include <string_view>

namespace brimla::update {

// Checks `text` as an RFC 3339 date-time and writes it again in canonical form:
// "T" and "Z" upper case, a zero offset as "Z", the fraction without trailing
// zeros. Fails with the parser's message.
std::expected<std::string, std::string> normalize_rfc3339(std::string_view text);

}  // namespace brimla::update
