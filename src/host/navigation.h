#pragma once
// What the window does with a navigation the page starts: let it happen, hand
// the link to the desktop, or refuse it. Plain rules over what the web view
// reports, so every backend decides alike.

#include <string_view>

#include "host/scope.h"

namespace brimla::host {

// The click rule for links in the page: true when a navigation to `url` from a page
// of `page_origin` goes to the system handler instead (another origin and a scheme
// in `scope`). `new_window`: the link targets "_blank" or Control/Shift was held.
bool opens_externally(const UrlScope& scope, std::string_view page_origin, std::string_view url, bool new_window);

// A navigation as the web view reports it.
struct NavigationAction {
  std::string_view url;            // the target
  bool opens_window = false;       // the page asked for a new window (target "_blank", window.open)
  bool link_clicked = false;       // a click on a link
  bool primary_button = true;      // the primary mouse button, or none
  bool control_or_shift = false;   // held: the click asks for a new window
  bool command_or_option = false;  // Super, Meta or Alt held
};

enum class NavigationDecision {
  allow,   // the view goes there
  open,    // the desktop's default handler opens it; the view stays
  refuse,  // nothing happens
};

// The decision for `action` in the window whose documents are served under
// `page_origin`: links in `scope` that leave the page or ask for a new window go to
// the desktop (primary button, no Super/Meta/Alt); otherwise there is no second
// window and the page never leaves its origin (about: pages excepted).
NavigationDecision decide_navigation(const UrlScope& scope, std::string_view page_origin, const NavigationAction& action);

}  // namespace brimla::host
