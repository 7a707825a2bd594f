/*
 * Measures JSON depth with an explicit stack on the heap, so deep input does not use up the call
 * stack.
 */
#include "host/nesting.h"

#include <utility>
#include <vector>

namespace brimla::host {

bool nesting_within(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> open{{&value, 1}};
  while (!open.empty()) {
    const auto [node, depth] = open.back();
    open.pop_back();
    if (!node->is_structured()) continue;
    // With limit 2, [[1]] passes and [[[]]] fails at depth 3.
    if (depth > limit) return false;
    for (const Json& child : *node)
      if (child.is_structured()) open.emplace_back(&child, depth + 1);
  }
  return true;
}

}  // namespace brimla::host
