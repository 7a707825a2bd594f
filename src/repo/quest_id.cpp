/*
 * Builds an id by joining a millisecond timestamp with kernel random bytes, stamping version and
 * variant over them, and printing the 16 bytes as hex.
 */
#include "repo/quest_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace brimla {

namespace {

std::expected<void, std::string> fill_random(std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what is already filled.
  while (done < size) {
    const ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> new_quest_id(std::chrono::system_clock::time_point now) {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = fill_random(bytes.data() + 6, 10); !filled) return std::unexpected(filled.error());
  const auto millis = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  // Most significant byte first (shifts 40 down to 0), so ids sort as text by their millisecond.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(millis >> (8 * (5 - i)));
  // Keeps the random low nibble: 0xab becomes 0x7b.
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0f));  // version 7
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3f));  // variant 10

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace brimla
