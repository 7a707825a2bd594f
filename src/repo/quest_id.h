#pragma once
// Quest ids: UUID version 7 (RFC 9562), lowercase and hyphenated, 36 characters.

#include <chrono>
#include <expected>
#include <string>

namespace brimla {

// A new id whose first 48 bits are `now` in Unix milliseconds; version 7,
// variant 10, the remaining 74 bits from the kernel's CSPRNG. Fails only when
// the kernel gives no random bytes. Any thread.
std::expected<std::string, std::string> new_quest_id(std::chrono::system_clock::time_point now);

}  // namespace brimla
