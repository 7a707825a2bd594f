#pragma once
// The platform seam for the window and its event loop: what the host's plugins
// ask of the native side. Implemented in host/gtk/.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/process_control.h"

namespace brimla::host {

struct Point {
  int x = 0;
  int y = 0;
};
struct Size {
  int width = 0;
  int height = 0;
};

struct MonitorInfo {
  std::string name;
  Point position;  // physical pixels
  Size size;
  Point work_position;
  Size work_size;
  double scale_factor = 1;
};

// A snapshot of the window as the window system reports it (physical pixels).
struct WindowState {
  std::string label;
  std::string title;
  double scale_factor = 1;
  Point inner_position, outer_position;
  Size inner_size, outer_size;
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, enabled = true, always_on_top = false;
  std::string theme;  // "light" or "dark"
  std::optional<MonitorInfo> current_monitor, primary_monitor;
  std::vector<MonitorInfo> monitors;
  Point cursor;
};

// The window; its exit() and restart() end the window's event loop.
class WindowHost : public ProcessControl {
 public:
  // Runs `task` on the thread that owns the window: now when already there,
  // else queued to it. Any thread.
  virtual void run_on_ui(std::function<void()> task) = 0;

  // The current state of the window. UI thread only.
  virtual WindowState state() const = 0;
  // Maximizes the window, or restores it when maximized. UI thread only.
  virtual void toggle_maximize() = 0;
};

}  // namespace brimla::host
