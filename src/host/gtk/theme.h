#pragma once
// Light or dark: follows the desktop's colour-scheme setting and keeps GTK's
// prefer-dark flag (which the web view's prefers-color-scheme follows) in step.
// GTK code only; main thread.

#include <gio/gio.h>

#include <optional>
#include <string>

#include "host/gtk/gobject_ptr.h"

namespace brimla::host::gtk {

class Theme {
 public:
  // `fixed`: "light" or "dark" to pin the appearance; nullopt follows the desktop.
  explicit Theme(std::optional<std::string> fixed);
  ~Theme();
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;

  bool dark() const;

 private:
  void apply();
  std::optional<std::string> fixed_;
  GObjectPtr<GSettings> settings_;
  gulong handler_ = 0;
};

}  // namespace brimla::host::gtk
