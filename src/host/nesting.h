#pragma once
// How deep a page's request may nest. The bridge refuses deeper requests before
// any plugin or command sees them, so nothing downstream recurses without a bound.

#include <cstddef>

#include "host/bridge.h"

namespace brimla::host {

// Levels of arrays and objects, the argument object itself counting as one.
inline constexpr std::size_t kMaxNesting = 512;

// True when `value` nests no deeper than `limit` levels. Iterative: safe on any input.
bool nesting_within(const Json& value, std::size_t limit = kMaxNesting);

}  // namespace brimla::host
