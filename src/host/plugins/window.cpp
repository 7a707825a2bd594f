/*
 * Answers page requests of the "window" group from a snapshot of the window. A request is first
 * classified on the calling thread by trying its name against a blank state, which touches no
 * window. The real work then goes through run_on_ui, because the state may be read only on the
 * window's own thread. That task carries its own copies of all it needs, so it may run after
 * handle() has returned.
 */
#include "host/plugins/window.h"

namespace brimla::host {

namespace {

Json position(Point p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size(Size s) { return Json{{"width", s.width}, {"height", s.height}}; }

// With no monitor the answer is JSON null, which the page can tell apart from a failed command.
Json monitor(const std::optional<MonitorInfo>& m) {
  if (!m) return Json();
  return Json{{"name", m->name},
              {"size", size(m->size)},
              {"position", position(m->position)},
              {"workArea", Json{{"position", position(m->work_position)}, {"size", size(m->work_size)}}},
              {"scaleFactor", m->scale_factor}};
}

}  // namespace

// The outer optional says whether the name is a query at all; inside it, both a null answer and an
// argument error count as "known". handle() depends on this: whether a name is recognized must
// depend on the name alone, never on the state or the arguments.
std::optional<Outcome> window_query(std::string_view name, const WindowState& s, const Json& args) {
  if (name == "get_all_windows") return Json::array({s.label});
  if (name == "scale_factor") return Json(s.scale_factor);
  if (name == "inner_position") return position(s.inner_position);
  if (name == "outer_position") return position(s.outer_position);
  if (name == "inner_size") return size(s.inner_size);
  if (name == "outer_size") return size(s.outer_size);
  if (name == "is_fullscreen") return Json(s.fullscreen);
  if (name == "is_minimized") return Json(s.minimized);
  if (name == "is_maximized") return Json(s.maximized);
  if (name == "is_focused") return Json(s.focused);
  if (name == "is_decorated") return Json(s.decorated);
  if (name == "is_resizable") return Json(s.resizable);
  if (name == "is_maximizable") return Json(s.maximizable);
  if (name == "is_minimizable") return Json(s.minimizable);
  if (name == "is_closable") return Json(s.closable);
  if (name == "is_visible") return Json(s.visible);
  if (name == "is_enabled") return Json(s.enabled);
  if (name == "is_always_on_top") return Json(s.always_on_top);
  if (name == "title") return Json(s.title);
  if (name == "theme") return Json(s.theme);
  if (name == "cursor_position") return position(s.cursor);
  if (name == "current_monitor") return monitor(s.current_monitor);
  if (name == "primary_monitor") return monitor(s.primary_monitor);
  if (name == "available_monitors") {
    Json all = Json::array();
    for (const auto& m : s.monitors) all.push_back(monitor(m));
    return all;
  }
  if (name == "monitor_from_point") {
    auto x = args.find("x"), y = args.find("y");
    if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
      return Outcome(std::unexpected(std::string("invalid args for command `monitor_from_point`: expected numbers `x` and `y`")));
    const double px = x->get<double>(), py = y->get<double>();
    // The right and bottom edges are exclusive: a monitor at x 0 with width 1920 holds 0 to 1919,
    // and 1920 falls to a neighbour starting there. Where monitors overlap, the first in the list
    // wins; a point on none of them gives null.
    for (const auto& m : s.monitors)
      if (px >= m.position.x && px < m.position.x + m.size.width && py >= m.position.y &&
          py < m.position.y + m.size.height)
        return monitor(m);
    return Json();
  }
  return std::nullopt;
}

namespace {

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(std::shared_ptr<WindowHost> window) : window_(std::move(window)) {}
  std::string_view group() const override { return "window"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    if (name == "internal_toggle_maximize") {
      // The check and the toggle share one task, so both see the window on its own thread. The
      // reply is null whether or not the window was toggled.
      window_->run_on_ui([window = window_, reply = std::move(reply)] {
        const WindowState s = window->state();
        if (s.resizable && s.maximizable) window->toggle_maximize();
        reply(Json());
      });
      return true;
    }
    // Probe with a blank state: only known queries are taken.
    if (!window_query(name, WindowState{}, Json{{"x", 0}, {"y", 0}})) return false;
    // `name` is only a view, so it is copied into a string for a task that may run later. The
    // dereference below holds because the probe has already recognized this name.
    window_->run_on_ui([window = window_, name = std::string(name), args = request.args, reply = std::move(reply)] {
      reply(*window_query(name, window->state(), args));
    });
    return true;
  }

 private:
  std::shared_ptr<WindowHost> window_;
};

}  // namespace

std::shared_ptr<Plugin> make_window_plugin(std::shared_ptr<WindowHost> window) {
  return std::make_shared<WindowPlugin>(std::move(window));
}

}  // namespace brimla::host
