#pragma once
// The platform seam for the application's window as a whole: what app/run.cpp
// asks of a native backend. A backend is one folder under src/host/ (gtk/ on
// Linux) that defines open_native_host(); the build links exactly one.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/bridge.h"
#include "host/config.h"
#include "host/documents.h"
#include "host/fatal.h"
#include "host/scope.h"
#include "host/system_handler.h"
#include "host/window.h"

namespace brimla::host {

// The documents come from a private scheme; its origin is the page's.
inline constexpr std::string_view kScheme = "brimla";
inline constexpr std::string_view kOrigin = "brimla://localhost";
inline constexpr std::string_view kEntryUrl = "brimla://localhost/";

struct NativeOptions {
  WindowConfig window;
  Identity identity;
  UrlScope opener_scope;    // the links the window hands to the desktop
  DocumentTable documents;  // served under kOrigin
  FirstViewSource first_view;  // in the entry document of the home address, when it gives one
  bool automation = false;  // allow WebDriver to drive the window (tests only)
};

// How the event loop ended.
struct Ending {
  int status = 0;
  bool restart = false;
};

class NativeHost : public WindowHost {
 public:
  // Version of the web-view engine ("2.50.6"). Any thread.
  virtual std::string webview_version() const = 0;
  // The desktop's default handlers for links and files. Any thread.
  virtual std::shared_ptr<SystemHandler> system() const = 0;
  // A notice for set_fatal_notice() that shows a start-up failure in a native
  // dialog "<product> could not start". Main thread.
  virtual FatalNotice fatal_notice() const = 0;

  // Starts the event loop; once it runs, creates the window (which starts loading
  // the entry document), calls `setup` (blocking the loop), then serves page
  // requests through `bridge` until the window closes, exit() or restart().
  // Requests that arrive during `setup` are answered after it, in order.
  // Main thread; once.
  virtual Ending run(std::shared_ptr<const Bridge> bridge, std::function<void()> setup) = 0;
};

// Initialises the platform's toolkit on the calling (main) thread, which then
// owns the window; the toolkit takes its own options out of `argc`/`argv`. Fails
// with the text to show when no display can be opened. Defined by the backend.
std::expected<std::shared_ptr<NativeHost>, std::string> open_native_host(int& argc, char**& argv,
                                                                         NativeOptions options);

}  // namespace brimla::host
