/*
 * Sorts a navigation into allow, open or refuse by comparing origins and asking the scope.
 * decide_navigation works out whether a new window is wanted, then lets opens_externally claim the
 * link for the desktop; what is left falls to the same-origin rule.
 */
#include "host/navigation.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "host/url.h"

namespace brimla::host {

bool opens_externally(const UrlScope& scope, std::string_view page_origin, std::string_view url, bool new_window) {
  if (!new_window) return false;
  // Without a colon find gives npos, so the whole url becomes the scheme: "page.html" is not in
  // the list and stays with the view.
  std::string scheme(url.substr(0, url.find(':')));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::string_view kSchemes[] = {"http", "https", "mailto", "tel"};
  if (std::ranges::find(kSchemes, scheme) == std::end(kSchemes)) return false;
  const std::string origin = origin_of(url);
  // mailto: and tel: carry no authority and are always another origin.
  if (!origin.empty() && origin == page_origin) return false;
  return scope.allows(url);
}

NavigationDecision decide_navigation(const UrlScope& scope, std::string_view page_origin, const NavigationAction& action) {
  const bool new_window = action.opens_window || (action.link_clicked && action.control_or_shift);
  if (action.primary_button && !action.command_or_option &&
      opens_externally(scope, page_origin, action.url, new_window))
    return NavigationDecision::open;
  // A Control-click on a same-origin link has opens_window false, so it is allowed and loads in
  // place.
  if (action.opens_window || (origin_of(action.url) != page_origin && !action.url.starts_with("about:")))
    return NavigationDecision::refuse;
  return NavigationDecision::allow;
}

}  // namespace brimla::host
