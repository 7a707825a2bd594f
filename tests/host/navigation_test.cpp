/*
 * Tests the two rules that settle where a link leads. opens_externally answers yes or no for a URL
 * and a new-window flag; decide_navigation takes a whole navigation action and answers allow,
 * refuse or open. Both get the same link scope and page origin.
 */
#include "host/navigation.h"

#include <gtest/gtest.h>

namespace brimla::host {
namespace {

constexpr std::string_view kPage = "brimla://localhost";

UrlScope link_scope() { return UrlScope({"mailto:*", "tel:*", "http://*", "https://*"}, {}); }

TEST(Navigation, LinkClickRule) {
  const UrlScope scope = link_scope();
  // The same https URL goes outside with a new window and stays without one. A new window alone is
  // not enough: file, ftp and javascript URLs match no pattern in the scope.
  struct Case {
    const char* url;
    bool new_window;
    bool external;
  } cases[] = {
      {"https://example.com/x", true, true},   {"https://example.com/x", false, false},
      {"mailto:a@b.c", true, true},            {"tel:123", true, true},
      {"brimla://localhost/quests/1", true, false}, {"file:///etc/passwd", true, false},
      {"ftp://example.com", true, false},      {"javascript:alert(1)", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_externally(scope, kPage, c.url, c.new_window), c.external) << c.url;
}

TEST(Navigation, DecidesWhatTheWindowDoes) {
  using enum NavigationDecision;
  const UrlScope scope = link_scope();
  // Fields left out of an action keep their defaults; primary_button must default to true, as the
  // middle-button row differs from the _blank link row only by setting it false. Control or Shift
  // opens a URL outside only together with link_clicked. The page's own origin is allowed even on
  // Control-click, but refused when it would open a window.
  struct Case {
    const char* name;
    NavigationAction action;
    NavigationDecision decision;
  } cases[] = {
      {"the page's own route", {.url = "brimla://localhost/quests/1", .link_clicked = true}, allow},
      {"the page's own origin, other case", {.url = "BRIMLA://LocalHost/"}, allow},
      {"about:blank", {.url = "about:blank"}, allow},
      {"a plain link to another origin", {.url = "https://example.com/", .link_clicked = true}, refuse},
      {"a redirect away", {.url = "https://example.com/"}, refuse},
      {"a link to _blank", {.url = "https://example.com/", .opens_window = true, .link_clicked = true}, open},
      {"window.open", {.url = "https://example.com/", .opens_window = true}, open},
      {"Control-click", {.url = "https://example.com/", .link_clicked = true, .control_or_shift = true}, open},
      {"Shift-click on mail", {.url = "mailto:a@b.c", .link_clicked = true, .control_or_shift = true}, open},
      {"Control held, not a click", {.url = "https://example.com/", .control_or_shift = true}, refuse},
      {"middle button to _blank",
       {.url = "https://example.com/", .opens_window = true, .link_clicked = true, .primary_button = false},
       refuse},
      {"Alt-click to _blank",
       {.url = "https://example.com/", .opens_window = true, .link_clicked = true, .command_or_option = true},
       refuse},
      {"_blank outside the scope", {.url = "file:///etc/passwd", .opens_window = true}, refuse},
      {"_blank to the page's own origin", {.url = "brimla://localhost/x", .opens_window = true}, refuse},
      {"Control-click on the page's own link",
       {.url = "brimla://localhost/x", .link_clicked = true, .control_or_shift = true},
       allow},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_navigation(scope, kPage, c.action), c.decision) << c.name;
}

}  // namespace
}  // namespace brimla::host
