// The native window on GTK 3 + WebKitGTK 4.1: one window with one web view that
// shows the documents from the private scheme and carries the command bridge.

#include "host/native_host.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "host/gpu.h"
#include "host/gtk/fatal_dialog.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/menu.h"
#include "host/gtk/system_handler.h"
#include "host/gtk/theme.h"
#include "host/gtk/window_memory.h"
#include "host/icon.h"
#include "host/message.h"
#include "host/navigation.h"
#include "host/paths.h"
#include "host/setup_gate.h"
#include "host/url.h"
#include "host/window_memory.h"

namespace brimla::host {
namespace gtk {

// Name of the page's message handler: window.webkit.messageHandlers.brimla.
constexpr std::string_view kMessageHandler = "brimla";

// A thin front over Impl. run_on_ui, exit and restart hand their work to the main context; state
// and toggle_maximize call GTK directly and therefore belong on the main thread.
class GtkHost final : public NativeHost {
 public:
  // Public so that the free callback functions below can cast their user data back to it.
  struct Impl;
  explicit GtkHost(std::unique_ptr<Impl> impl);
  ~GtkHost() override;

  std::string webview_version() const override;
  std::shared_ptr<SystemHandler> system() const override;
  FatalNotice fatal_notice() const override;
  Ending run(std::shared_ptr<const Bridge> bridge, std::function<void()> setup) override;

  void run_on_ui(std::function<void()> task) override;
  WindowState state() const override;
  void toggle_maximize() override;
  void exit(int code) override;
  void restart() override;

 private:
  std::unique_ptr<Impl> impl_;
};

// Its raw address is the user data of the scheme handler and of the signal callbacks, so it must
// neither move nor be freed while those can still fire.
struct GtkHost::Impl {
  NativeOptions options;
  std::shared_ptr<SystemHandler> system;
  std::shared_ptr<const Bridge> bridge;
  std::function<void()> setup;

  // Null before build_window and again after the window is destroyed; code that runs outside that
  // span has to check it.
  GtkWidget* window = nullptr;
  // Borrowed: the window's widget tree owns the view, and both pointers are cleared together.
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  std::unique_ptr<Theme> theme;

  SetupGate gate;  // opens once the setup hook has returned

  // Atomic because exit and restart write these on the calling thread, while run reads them on the
  // main thread.
  std::atomic<int> status{0};
  std::atomic<bool> restart{false};

  void build_window();
  // Takes over one reference each of `reply` and `js` (the message's context,
  // which makes the answer's value).
  void handle_message(const std::string& origin, Json message, WebKitScriptMessageReply* reply, JSCContext* js);
  std::string page_origin() const;
};

namespace {

// Does nothing without a running loop. That happens when run destroys the window after gtk_main
// has returned, since the destroy handler calls this once more.
void quit_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Runs `task` on the main context (directly when already there).
void invoke_on_main(std::function<void()> task) {
  // GLib carries a single pointer, so the task is boxed on the heap; the destroy function frees
  // the box after the task has run.
  auto* boxed = new std::function<void()>(std::move(task));
  // On the main thread the task may finish before this call returns, so callers must not count on
  // it being deferred.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A large reply (a list of hundreds of quests) leaves its transient allocations
// as free pages inside glibc's arenas, which it keeps for the process's life
// (5-11 MiB with 1,000 quests); hand them back once large replies have stopped
// for a second (trimming between replies in a row only makes the next one fault
// its pages in again).
constexpr std::size_t kLargeReply = 64 * 1024;
void release_free_memory_soon() {
#ifdef __GLIBC__
  static guint pending = 0;  // main thread only
  // Each call restarts the wait: large replies at 0 s, 0.4 s and 0.9 s lead to one trim at about
  // 1.9 s.
  if (pending != 0) g_source_remove(pending);
  pending = g_timeout_add_full(
      G_PRIORITY_LOW, 1000,
      [](gpointer) -> gboolean {
        // The source is gone once this returns, so a kept id would make the next call remove a
        // source that no longer exists.
        pending = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
#endif
}

// ---------------------------------------------------------------- documents

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Only the application's own host name is served.
  if (origin_of(uri) != kOrigin) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The query is passed on raw, because it decides whether the first view is added: "/" can carry
  // it, while "/?date=x" gets the plain entry document.
  auto document = serve_document(impl->options.documents, path ? path : "/", query_of(uri), impl->options.first_view);
  // An unknown path normally falls back to the entry document, so this is reached only when that
  // cannot be served either.
  if (!document) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are not copied: GBytes points into this heap string and deletes it with its last
  // reference. The stream holds one, so the body outlives this function for as long as WebKit
  // reads it.
  auto* body = new std::string(std::move(document->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), document->media_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ------------------------------------------------------------------ bridge

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  char* text = jsc_value_to_json(value, 0);
  // With the final false, unreadable text gives a discarded value instead of an exception, which
  // must not unwind through GLib's C frames.
  Json message = Json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  // The answer comes after this handler has returned, possibly much later, so the reply and the
  // context are both kept alive by references that the answer in handle_message drops.
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // The origin is read now, not when the gate lets the message through, so a message held back is
  // still judged by the page that was loaded when it arrived.
  impl->gate.run_or_hold([impl, origin = impl->page_origin(), message = std::move(message), reply, js]() mutable {
    impl->handle_message(origin, std::move(message), reply, js);
  });
  // TRUE marks the message as taken; the reply may follow later.
  return TRUE;
}

// --------------------------------------------------------------- navigation

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  // A response decision is not a navigation decision, so the cast below would not fit it; FALSE
  // leaves it to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = target ? target : "";

  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  NavigationAction asked;
  asked.url = url;
  asked.opens_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  asked.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // WebKit reports 0 when no mouse button started the navigation, so a link followed from the
  // keyboard counts as primary: 0 and 1 pass, 2 (the middle button) does not.
  asked.primary_button = webkit_navigation_action_get_mouse_button(action) <= 1;
  asked.control_or_shift = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // GDK_MOD1_MASK is normally Alt, which stands in for the option key here.
  asked.command_or_option = modifiers & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD1_MASK);
  switch (decide_navigation(impl->options.opener_scope, kOrigin, asked)) {
    case NavigationDecision::allow:
      return FALSE;
    case NavigationDecision::open:
      // The view stays on its page; the address goes to the system handler instead, and the
      // outcome of that is not reported to the page.
      webkit_policy_decision_ignore(decision);
      (void)impl->system->open_uri(url);
      return TRUE;
    case NavigationDecision::refuse:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

// ------------------------------------------------------------------ clicks

// The first click on an inactive window only activates it, so a stray click
// does not act on the page.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(widget));
  if (impl->options.window.accept_first_mouse || gtk_window_is_active(window)) return FALSE;
  // A window driven by automation may never become active, so its clicks must not be swallowed.
  if (webkit_web_view_is_controlled_by_automation(impl->view)) return FALSE;
  // Passing the click's own time lets the window manager see that the user asked for the focus;
  // TRUE then stops the click before the view handles it.
  gtk_window_present_with_time(window, event->time);
  return TRUE;
}

// -------------------------------------------------------------- automation

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session is given the one existing view. WebKit accepts it because build_window created it
  // with is-controlled-by-automation set.
  return static_cast<GtkHost::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.identity.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts missing from the version text stay 0: "1.4" gives 1, 4 and 0, and text that does not
  // start with a number gives 0, 0 and 0.
  std::sscanf(impl->options.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), impl);
}

std::filesystem::path app_dir(const char* base, const std::string& identifier) {
  return std::filesystem::path(base) / identifier;
}

}  // namespace

std::string GtkHost::Impl::page_origin() const {
  // Without a view or a loaded address the origin is the empty string, and request_from_message
  // gets that to judge.
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? origin_of(uri) : std::string();
}

void GtkHost::Impl::handle_message(const std::string& origin, Json message, WebKitScriptMessageReply* reply,
                                      JSCContext* js) {
  // Must run exactly once for each message, on the main thread: it drops the two references taken
  // in on_message, so a second run would touch released objects.
  auto answer = [reply, js](const Outcome& outcome) {
    // A string, not a value built from the JSON: building the value in the
    // web process costs far more than JSON.parse in the page.
    const std::string text = reply_envelope(outcome);
    GObjectPtr<JSCValue> value(jsc_value_new_string(js, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
    if (text.size() >= kLargeReply) release_free_memory_soon();
  };
  auto request = request_from_message(std::move(message), origin, options.window.label);
  // A message that does not make a valid request is answered with its error at once and never
  // reaches the bridge.
  if (!request) {
    answer(std::unexpected(std::move(request.error())));
    return;
  }

  // Replies may come from any thread; the page is answered on the main thread.
  auto once = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared by all copies of this callback, and exchange lets only the first outcome
  // through, even when two threads answer at the same moment.
  bridge->invoke(std::move(*request), [answer, once](Outcome outcome) {
    if (once->exchange(true)) return;
    invoke_on_main([answer, outcome = std::move(outcome)] { answer(outcome); });
  });
}

// Runs once, on the main thread, from the idle callback in run. The order counts: the context, its
// scheme and the message handler are ready before the view is created, and the signal handlers are
// connected before the entry page is loaded.
void GtkHost::Impl::build_window() {
  const WindowConfig& config = options.window;
  const std::string& id = options.identity.identifier;
  // Web storage persists between runs under the user's data and cache directories.
  const std::string data_dir = app_dir(g_get_user_data_dir(), id).string();
  const std::string cache_dir = app_dir(g_get_user_cache_dir(), id).string();
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  // Registered without a destroy function, since the context does not own this object.
  webkit_web_context_register_uri_scheme(context.get(), std::string(kScheme).c_str(), serve_request, this, nullptr);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content.reset(webkit_user_content_manager_new());
  const std::string handler(kMessageHandler);
  // Connected before the handler's name is registered, so no message can arrive without a
  // listener. The part after "::" limits the signal to messages posted to this handler.
  g_signal_connect(content.get(), ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(), nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", config.javascript_enabled, "enable-developer-extras", config.devtools,
      "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // The context, the content manager and the automation flag can be set only while the view is
  // being constructed, hence g_object_new with properties.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                      content.get(), "settings", settings, "is-controlled-by-automation",
                                      options.automation, nullptr));
  g_object_unref(settings);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_position(win, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_decorated(win, config.decorations);
  gtk_window_set_deletable(win, config.closable);
  gtk_window_set_keep_above(win, config.always_on_top);
  gtk_window_set_keep_below(win, config.always_on_bottom);
  gtk_window_set_focus_on_map(win, config.focus);
  if (config.visible_on_all_workspaces) gtk_window_stick(win);
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry hints{};
    int mask = 0;
    // A bound given for one dimension leaves the other open: a minimum width of 400 alone gives
    // 400 x 0, and a maximum height of 900 alone gives G_MAXINT x 900.
    if (config.min_width || config.min_height) {
      hints.min_width = config.min_width.value_or(0);
      hints.min_height = config.min_height.value_or(0);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      hints.max_width = config.max_width.value_or(G_MAXINT);
      hints.max_height = config.max_height.value_or(G_MAXINT);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }

  const IconPixels& icon = default_window_icon();
  // The pixbuf uses the icon's pixels in place and does not free them, so they must outlive it.
  // Each row takes kIconSize * 4 bytes, four (RGBA) for a pixel.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                               kIconSize * 4, nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  gtk_window_set_icon(win, pixbuf);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menu_bar = build_menu_bar(win, view, options.identity, pixbuf);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  // The configured inner size is the page's; the menu bar comes on top of it.
  int menu_height = 0;
  // Shown before it is measured, because GTK gives hidden children no room and the height would
  // come out too small.
  gtk_widget_show_all(menu_bar);
  // With a configured height of 700 and a menu bar of 30, the window is asked for 730.
  gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
  const auto config_home = config_dir();
  // Without a configuration directory there is nowhere to keep the window's size, so the
  // configured one applies on every start.
  if (config_home)
    restore_and_remember(win, window_memory_file(*config_home, id), {config.width, config.height + menu_height});
  else
    gtk_window_set_default_size(win, config.width, config.height + menu_height);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // The window and the menu context hold their own references by now.
  g_object_unref(pixbuf);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  // A page whose web process died would stay blank: say why and load it again
  // (everything the page showed is in the database).
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer) {
                     // This reason means the process was ended on request through WebKit's API, so
                     // it is not a failure to recover from.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     std::fprintf(stderr, "the page's web process %s; loading the page again\n",
                                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
                     webkit_web_view_reload(web_view);
                   }),
                   nullptr);
  // Automation closes the window through the view.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // However the window goes, this clears the pointers first, so that state, toggle_maximize and
  // page_origin see that it is gone, and then ends the loop so that run can return.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<GtkHost::Impl*>(data)->window = nullptr;
                     static_cast<GtkHost::Impl*>(data)->view = nullptr;
                     quit_loop();
                   }),
                   this);

  theme = std::make_unique<Theme>(config.theme);

  // Both may be asked for before the window is on screen; GTK applies them when it is mapped.
  if (config.fullscreen) gtk_window_fullscreen(win);
  if (config.maximized) gtk_window_maximize(win);
  webkit_web_view_load_uri(view, std::string(kEntryUrl).c_str());
  if (config.visible) {
    gtk_widget_show_all(window);
    if (config.focus) gtk_window_present(win);
  } else {
    // The contents are marked as shown although the window is not, so showing the window alone is
    // enough later.
    gtk_widget_show_all(box);
  }
  // Without this the keyboard focus could start elsewhere than in the page.
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// ----------------------------------------------------------------- GtkHost

GtkHost::GtkHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, after Impl is complete, because unique_ptr has to know the type to delete it.
GtkHost::~GtkHost() = default;

// Asks the library loaded at run time, which can be newer than the headers this was compiled with.
std::string GtkHost::webview_version() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::shared_ptr<SystemHandler> GtkHost::system() const { return impl_->system; }

// fatal_dialog remembers the calling thread as the one that may show the dialog, so this must be
// called on the main thread.
FatalNotice GtkHost::fatal_notice() const { return fatal_dialog(impl_->options.identity.product_name); }

Ending GtkHost::run(std::shared_ptr<const Bridge> bridge, std::function<void()> setup) {
  impl_->bridge = std::move(bridge);
  impl_->setup = std::move(setup);
  // The window and the setup hook come once the loop is running.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        // The window is built first, so the setup hook finds it in place; the gate opens last,
        // which releases the page messages held until then.
        auto* impl = static_cast<Impl*>(data);
        impl->build_window();
        if (impl->setup) impl->setup();
        impl->gate.open();
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
  // After exit or restart the window is still there and is destroyed here; when the user closed
  // it, the destroy handler has already cleared the pointer.
  if (impl_->window) gtk_widget_destroy(impl_->window);
  // Closing the window without a call to exit or restart gives status 0 and no restart.
  return Ending{impl_->status.load(), impl_->restart.load()};
}

void GtkHost::run_on_ui(std::function<void()> task) { invoke_on_main(std::move(task)); }

void GtkHost::toggle_maximize() {
  if (!impl_->window) return;
  GtkWindow* win = GTK_WINDOW(impl_->window);
  if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
  else gtk_window_maximize(win);
}

void GtkHost::exit(int code) {
  // Stored before the quit is posted, so run finds the code once the loop has ended.
  impl_->status = code;
  invoke_on_main(quit_loop);
}

void GtkHost::restart() {
  impl_->restart = true;
  invoke_on_main(quit_loop);
}

namespace {

MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  // GDK 3 measures in logical pixels; multiplying by the whole-number scale gives device pixels,
  // so 1280 x 720 at scale 2 becomes 2560 x 1440.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  // GDK may not know the model, and the name is then empty.
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model ? model : "";
  info.position = {area.x * scale, area.y * scale};
  info.size = {area.width * scale, area.height * scale};
  info.work_position = {work.x * scale, work.y * scale};
  info.work_size = {work.width * scale, work.height * scale};
  info.scale_factor = scale;
  return info;
}

}  // namespace

WindowState GtkHost::state() const {
  WindowState s;
  s.label = impl_->options.window.label;
  // Before the window is built and after it is closed, only the label is filled in.
  if (!impl_->window) return s;
  GtkWindow* win = GTK_WINDOW(impl_->window);
  const int scale = gtk_widget_get_scale_factor(impl_->window);
  s.scale_factor = scale;
  s.title = gtk_window_get_title(win) ? gtk_window_get_title(win) : "";
  int w = 0, h = 0;
  gtk_window_get_size(win, &w, &h);
  s.inner_size = {w * scale, h * scale};
  s.outer_size = s.inner_size;
  GdkWindow* gdk = gtk_widget_get_window(impl_->window);
  if (gdk) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    s.inner_position = {x * scale, y * scale};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    s.outer_position = {frame.x * scale, frame.y * scale};
    s.outer_size = {frame.width * scale, frame.height * scale};
    const GdkWindowState flags = gdk_window_get_state(gdk);
    s.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    s.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    s.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    s.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  }
  s.focused = gtk_window_is_active(win);
  s.decorated = gtk_window_get_decorated(win);
  s.resizable = gtk_window_get_resizable(win);
  // GTK cannot be asked for this, so it is derived: a window that cannot be resized is never
  // reported as maximizable, whatever the configuration says.
  s.maximizable = s.resizable && impl_->options.window.maximizable;
  s.minimizable = impl_->options.window.minimizable;
  s.closable = gtk_window_get_deletable(win);
  s.visible = gtk_widget_get_visible(impl_->window);
  s.enabled = gtk_widget_get_sensitive(impl_->window);
  s.theme = impl_->theme && impl_->theme->dark() ? "dark" : "light";

  GdkDisplay* display = gtk_widget_get_display(impl_->window);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) s.monitors.push_back(monitor_info(gdk_display_get_monitor(display, i)));
  // Some display systems, Wayland among them, name no primary monitor; the first one then takes
  // its place, and with no monitors the field stays unset.
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) s.primary_monitor = monitor_info(primary);
  else if (count > 0) s.primary_monitor = s.monitors.front();
  if (gdk)
    if (GdkMonitor* current = gdk_display_get_monitor_at_window(display, gdk)) s.current_monitor = monitor_info(current);
  if (GdkSeat* seat = gdk_display_get_default_seat(display))
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      // The pointer's position is in logical pixels too, and is converted with the scale of the
      // window, not that of the monitor under the pointer.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      s.cursor = {x * scale, y * scale};
    }
  return s;
}

}  // namespace gtk

std::expected<std::shared_ptr<NativeHost>, std::string> open_native_host(int& argc, char**& argv,
                                                                         NativeOptions options) {
  auto system = gtk::make_system_handler();
  // Without a GPU, GL is emulated on the CPU, and so is the web view's GPU
  // rasterization: its first frames cost more than drawing on the CPU directly.
  // Set before any web process starts, which inherits it; a user's own value stays.
  if (!has_gpu_render_node()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  // Reports failure instead of ending the process as gtk_init would, and removes the options GTK
  // understands from the arguments, which is why argc and argv are references.
  if (!gtk_init_check(&argc, &argv))
    return std::unexpected(std::string("Failed to initialize GTK: cannot open the display"));
  auto impl = std::make_unique<gtk::GtkHost::Impl>();
  impl->options = std::move(options);
  impl->system = std::move(system);
  return std::make_shared<gtk::GtkHost>(std::move(impl));
}

}  // namespace brimla::host
