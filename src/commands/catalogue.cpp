/*
 * Converts a snake case name by dropping its underscores and upper-casing the ASCII letter after
 * each.
 */
#include "commands/catalogue.h"

namespace brimla::catalogue {

std::string lower_camel(std::string_view snake) {
  std::string camel;
  camel.reserve(snake.size());
  // Stays set across repeated underscores, so "a__b" gives "aB".
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    camel.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return camel;
}

}  // namespace brimla::catalogue
