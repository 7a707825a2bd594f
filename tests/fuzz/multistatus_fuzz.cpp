// A WebDAV multistatus answer as a server may send it: read without a crash,
// without a leak, and every status read is a three-digit code or none.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto parsed = brimla::sync::parse_multistatus(body);
  if (!parsed) {
    if (parsed.error().empty()) std::abort();
    return 0;
  }
  for (const auto& response : parsed->responses)
    if (response.status != 0 && (response.status < 100 || response.status > 999)) std::abort();
  return 0;
}
