/*
 * Turns a date-time text into one canonical spelling in a single walk from left to right. A small
 * cursor takes fixed-width numbers, single characters and a run of digits, moving forward as it
 * goes, so the calls must follow the order of the text. The first part that does not fit ends the
 * parse with an error; otherwise the numbers are written out again with the trimmed fraction and
 * the offset.
 */
#include "update/rfc3339.h"

#include <cstdio>

namespace brimla::update {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `digits` decimal digits, within [low, high].
  std::expected<int, std::string> number(int digits, int low, int high, const char* component) {
    int value = 0;
    for (int i = 0; i < digits; ++i) {
      // Testing for the end first keeps the index inside the view; text that stops early fails
      // just like a wrong character.
      if (at_end() || text_[pos_] < '0' || text_[pos_] > '9')
        return std::unexpected("the '" + std::string(component) + "' component could not be parsed");
      value = value * 10 + (text_[pos_++] - '0');
    }
    if (value < low || value > high) return std::unexpected("the '" + std::string(component) + "' component is out of range");
    return value;
  }
  bool literal(std::string_view choices) {
    // Takes one character if it is among `choices` and otherwise leaves the position alone, which
    // lets the caller try an optional part such as the fraction.
    if (at_end() || choices.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool at_end() const { return pos_ >= text_.size(); }
  std::string_view digits() {
    const std::size_t start = pos_;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// `month` must be 1 to 12 because it indexes the table; the caller has range-checked it by then.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::expected<std::string, std::string> normalize_rfc3339(std::string_view text) {
  Reader r(text);
  auto year = r.number(4, 0, 9999, "year");
  if (!year) return std::unexpected(year.error());
  if (!r.literal("-")) return std::unexpected(std::string("a character literal was not valid"));
  auto month = r.number(2, 1, 12, "month");
  if (!month) return std::unexpected(month.error());
  if (!r.literal("-")) return std::unexpected(std::string("a character literal was not valid"));
  auto day = r.number(2, 1, 31, "day");
  if (!day) return std::unexpected(day.error());
  // The limit of 31 above is only a first filter: 31 April passes it and is refused here.
  if (*day > days_in_month(*year, *month)) return std::unexpected(std::string("the 'day' component is out of range"));
  if (!r.literal("Tt")) return std::unexpected(std::string("a character literal was not valid"));
  auto hour = r.number(2, 0, 23, "hour");
  if (!hour) return std::unexpected(hour.error());
  if (!r.literal(":")) return std::unexpected(std::string("a character literal was not valid"));
  auto minute = r.number(2, 0, 59, "minute");
  if (!minute) return std::unexpected(minute.error());
  if (!r.literal(":")) return std::unexpected(std::string("a character literal was not valid"));
  auto second = r.number(2, 0, 59, "second");
  if (!second) return std::unexpected(second.error());

  std::string fraction;
  if (r.literal(".")) {
    fraction = r.digits();
    // A dot needs at least one digit after it. Trailing zeros then go, so .500 becomes .5, while
    // .000 leaves nothing and the dot is dropped too.
    if (fraction.empty()) return std::unexpected(std::string("the 'subsecond' component could not be parsed"));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }

  std::string offset;
  if (r.literal("Zz")) {
    offset = "Z";
  } else {
    // The sign is kept before literal() steps past it, because the output needs it.
    const char sign = r.peek();
    if (!r.literal("+-")) return std::unexpected(std::string("the 'offset hour' component could not be parsed"));
    auto oh = r.number(2, 0, 23, "offset hour");
    if (!oh) return std::unexpected(oh.error());
    if (!r.literal(":")) return std::unexpected(std::string("a character literal was not valid"));
    auto om = r.number(2, 0, 59, "offset minute");
    if (!om) return std::unexpected(om.error());
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", sign, *oh, *om);
    // Both +00:00 and -00:00 become Z. Another offset is kept as written, and the time is not
    // shifted to UTC.
    offset = *oh == 0 && *om == 0 ? "Z" : buffer;
  }
  if (!r.at_end()) return std::unexpected(std::string("unexpected trailing characters"));

  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", *year, *month, *day, *hour, *minute, *second);
  return std::string(out) + (fraction.empty() ? "" : "." + fraction) + offset;
}

}  // namespace brimla::update
