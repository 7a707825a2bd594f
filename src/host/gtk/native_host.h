#pragma once
// The native window on GTK 3 + WebKitGTK 4.1: one window with one web view that
// shows the documents from the private scheme and carries the command bridge.
// This header is GTK-free; everything GTK stays in host/gtk/*.cpp.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/bridge.h"
#include "host/config.h"
#include "host/documents.h"
#include "host/scope.h"
#include "host/system_handler.h"
#include "host/window.h"

namespace brimla::host::gtk {

inline constexpr std::string_view kScheme = "brimla";
inline constexpr std::string_view kOrigin = "brimla://localhost";
inline constexpr std::string_view kEntryUrl = "brimla://localhost/";
// Name of the page's message handler: window.webkit.messageHandlers.brimla.
inline constexpr std::string_view kMessageHandler = "brimla";

struct NativeOptions {
  WindowConfig window;
  Identity identity;
  UrlScope opener_scope;
  DocumentTable documents;
  bool automation = false;  // allow WebDriver to drive the window (tests only)
};

// How the event loop ended.
struct Ending {
  int status = 0;
  bool restart = false;
};

class NativeHost final : public WindowHost {
 public:
  // Initialises GTK on the calling (main) thread. Fails when no display can be opened.
  static std::expected<std::shared_ptr<NativeHost>, std::string> create(int& argc, char**& argv, NativeOptions options,
                                                                         std::shared_ptr<SystemHandler> system);
  ~NativeHost() override;

  // Version of the web-view engine ("2.50.6"). Any thread.
  std::string webview_version() const;

  // Starts the event loop; once it runs, creates the window (which starts loading
  // the entry document), calls `setup` (blocking the loop), then serves page
  // requests through `bridge` until the window closes, exit() or restart().
  // Main thread; once.
  Ending run(std::shared_ptr<const Bridge> bridge, std::function<void()> setup);

  void run_on_ui(std::function<void()> task) override;
  WindowState state() const override;
  void toggle_maximize() override;
  void exit(int code) override;
  void restart() override;

  struct Impl;

 private:
  explicit NativeHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The desktop's default handlers through GIO (and the file manager's D-Bus
// interface for reveal). Any thread.
std::shared_ptr<SystemHandler> make_system_handler();

}  // namespace brimla::host::gtk
