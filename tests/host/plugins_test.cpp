/*
 * Drives the app, window, process, opener, event and channel plugins through Plugin::handle, which
 * takes a command name, a Request with JSON args and a reply callback. handle returns false for a
 * command the plugin does not know; otherwise the outcome arrives through the callback. Fakes
 * replace the window and the system and record what they were asked, so a test can check both the
 * reply and its effect. The last test feeds badly shaped arguments to many commands and demands
 * exactly one reply each time.
 */
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <future>
#include <limits>

#include "host/channels.h"
#include "host/plugins/app.h"
#include "host/plugins/event.h"
#include "host/plugins/opener.h"
#include "host/plugins/process.h"
#include "host/plugins/window.h"

namespace brimla::host {
namespace {

// The error text of an outcome; empty for a value.
std::string error_of(const Outcome& outcome) { return outcome ? std::string() : outcome.error(); }

// Turns the callback into a plain return value by waiting on a future, so a reply from another
// thread works too. The wait also keeps done alive while the callback refers to it. A command that
// is not taken returns at once, as waiting for its reply could block for good.
Outcome call(Plugin& plugin, std::string_view name, Json args = Json::object()) {
  std::promise<Outcome> done;
  // The command field stays empty because the name goes to handle as its own argument.
  Request request{"brimla://localhost", "main", "", std::move(args)};
  if (!plugin.handle(name, request, [&](Outcome o) { done.set_value(std::move(o)); }))
    return std::unexpected("not handled");
  return done.get_future().get();
}

class FakeWindow final : public WindowHost {
 public:
  // Runs the task on the spot, so the tests need no UI loop.
  void run_on_ui(std::function<void()> task) override { task(); }
  WindowState state() const override { return state_; }
  void toggle_maximize() override { state_.maximized = !state_.maximized; }
  void exit(int code) override { exited = code; }
  void restart() override { restarted = true; }

  WindowState state_;
  // Empty until exit is called, which tells no exit from an exit with code 0.
  std::optional<int> exited;
  bool restarted = false;
};

// Records URIs and paths and reports success, so an error seen by a test comes from the plugin
// itself.
class FakeSystem final : public SystemHandler {
 public:
  std::expected<void, std::string> open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return {};
  }
  std::expected<void, std::string> reveal(std::string_view path) override {
    revealed.emplace_back(path);
    return {};
  }
  std::vector<std::string> opened, revealed;
};

TEST(Plugins, AppAnswersIdentityAndEngineVersion) {
  auto app = make_app_plugin(Identity{"Brimla", "0.1.6", "com.brimla.app", "brimla", "d", {"you"}}, "2.50.6");
  EXPECT_EQ(call(*app, "version").value(), "0.1.6");
  EXPECT_EQ(call(*app, "name").value(), "Brimla");
  EXPECT_EQ(call(*app, "identifier").value(), "com.brimla.app");
  EXPECT_EQ(call(*app, "webview_version").value(), "2.50.6");
  EXPECT_EQ(call(*app, "app_hide").error(), "not handled");
}

TEST(Plugins, WindowQueriesAndToggle) {
  auto fake = std::make_shared<FakeWindow>();
  fake->state_.label = "main";
  fake->state_.title = "Brimla";
  fake->state_.inner_size = {800, 600};
  // The monitors stand side by side: A covers x from 0 to 1279 and B starts at 1280. So x 1300
  // falls on B, while x -5 lies on neither and gives null rather than an error.
  fake->state_.monitors = {MonitorInfo{"A", {0, 0}, {1280, 800}, {0, 0}, {1280, 780}, 1},
                           MonitorInfo{"B", {1280, 0}, {1920, 1080}, {1280, 0}, {1920, 1080}, 2}};
  auto window = make_window_plugin(fake);
  EXPECT_EQ(call(*window, "title").value(), "Brimla");
  EXPECT_EQ(call(*window, "inner_size").value(), (Json{{"width", 800}, {"height", 600}}));
  EXPECT_EQ(call(*window, "get_all_windows").value(), Json::array({"main"}));
  EXPECT_EQ(call(*window, "monitor_from_point", Json{{"x", 1300}, {"y", 10}}).value()["name"], "B");
  EXPECT_TRUE(call(*window, "monitor_from_point", Json{{"x", -5}, {"y", 10}}).value().is_null());
  EXPECT_FALSE(call(*window, "monitor_from_point", Json{{"x", "a"}}).has_value());
  EXPECT_EQ(call(*window, "available_monitors").value().size(), 2u);
  EXPECT_EQ(call(*window, "is_maximized").value(), false);
  EXPECT_TRUE(call(*window, "internal_toggle_maximize").value().is_null());
  EXPECT_EQ(call(*window, "is_maximized").value(), true);
  EXPECT_EQ(call(*window, "set_title").error(), "not handled");
}

TEST(Plugins, ProcessExitsAndRestartsThroughTheWindow) {
  auto fake = std::make_shared<FakeWindow>();
  auto process = make_process_plugin(fake);
  // Only integers in int's range; the largest unsigned values would wrap to -1 as signed.
  for (const char* code : {R"("x")", "1.5", "2147483648", "-2147483649", "18446744073709551615", "true"}) {
    // Parsing the code from text gives it the JSON type it would have on arrival:
    // 18446744073709551615 is held as unsigned, 1.5 as a float.
    SCOPED_TRACE(code);
    EXPECT_EQ(call(*process, "exit", Json{{"code", Json::parse(code)}}).error(),
              "invalid args `code` for command `exit`: expected an integer");
  }
  // The refused codes must not have reached the window.
  EXPECT_FALSE(fake->exited);
  // The lower bound itself is valid; one less, -2147483649, was refused above.
  EXPECT_TRUE(call(*process, "exit", Json{{"code", std::numeric_limits<int>::min()}}).has_value());
  EXPECT_EQ(fake->exited, std::numeric_limits<int>::min());
  EXPECT_TRUE(call(*process, "exit", Json{{"code", 3}}).has_value());
  EXPECT_EQ(fake->exited, 3);
  EXPECT_TRUE(call(*process, "restart").has_value());
  EXPECT_TRUE(fake->restarted);
}

TEST(Plugins, OpenerOpensOnlyUrlsInScope) {
  auto system = std::make_shared<FakeSystem>();
  UrlScope scope({"mailto:*", "tel:*", "http://*", "https://*"}, {});
  auto opener = make_opener_plugin(scope, system);
  EXPECT_TRUE(call(*opener, "open_url", Json{{"url", "https://example.com"}}).has_value());
  EXPECT_EQ(call(*opener, "open_url", Json{{"url", "file:///etc/passwd"}}).error(),
            "Not allowed to open url file:///etc/passwd");
  // Holds just the https URL: the refused file URL never got as far as the system handler.
  EXPECT_EQ(system->opened, std::vector<std::string>{"https://example.com"});
  EXPECT_TRUE(call(*opener, "reveal_item_in_dir", Json{{"path", "/tmp"}}).has_value());
  // A path must be absolute and must exist to be revealed.
  EXPECT_FALSE(call(*opener, "reveal_item_in_dir", Json{{"path", "relative"}}).has_value());
  EXPECT_FALSE(call(*opener, "reveal_item_in_dir", Json{{"path", "/no/such/file/here"}}).has_value());
  EXPECT_EQ(system->revealed, std::vector<std::string>{"/tmp"});
}

TEST(Plugins, EveryCommandAnswersWronglyTypedArgumentsOnceWithoutThrowing) {
  // Declared first so that it is destroyed last, after the registry and the plugins that use its
  // executor.
  asio::thread_pool timers{1};
  auto channels = std::make_shared<ChannelRegistry>(timers.get_executor(), std::chrono::milliseconds(1));
  auto window = std::make_shared<FakeWindow>();
  auto system = std::make_shared<FakeSystem>();
  struct Group {
    std::shared_ptr<Plugin> plugin;
    std::vector<std::string_view> commands;
  };
  const std::vector<Group> groups = {
      {make_event_plugin(std::make_shared<EventBus>(), channels), {"listen", "unlisten", "emit", "emit_to"}},
      {make_channel_plugin(channels), {"fetch"}},
      {make_app_plugin(Identity{"Brimla", "0.1.6", "com.brimla.app", "brimla", "d", {"you"}}, "2.50.6"),
       {"version", "name", "identifier", "webview_version"}},
      {make_process_plugin(window), {"exit"}},
      {make_opener_plugin(UrlScope({"https://*"}, {}), system), {"open_url", "reveal_item_in_dir"}},
      {make_window_plugin(window), {"title", "monitor_from_point", "available_monitors", "internal_toggle_maximize"}},
  };
  // Each value goes to each command, whether or not the command reads those keys, so some calls
  // may well succeed; the test asks only for one reply and no exception. 1ull << 40 is an integer
  // too large for 32 bits, and 1e300 is far beyond 64.
  const Json wrong[] = {
      Json::array({1, 2}), Json("text"), Json(5), Json(nullptr), Json(true),
      Json{{"event", 5}}, Json{{"event", Json::array()}}, Json{{"event", "e"}, {"target", {{"kind", 5}}}},
      Json{{"event", "e"}, {"target", {{"kind", "Webview"}, {"label", 7}}}}, Json{{"event", "e"}, {"target", 3}},
      Json{{"event", "e"}, {"handler", 5}}, Json{{"event", "e"}, {"eventId", -1}},
      Json{{"event", "e"}, {"eventId", 1ull << 40}}, Json{{"event", "e"}, {"eventId", "1"}},
      Json{{"id", "x"}}, Json{{"id", -3}}, Json{{"id", 1}, {"after", "y"}},
      Json{{"code", "x"}}, Json{{"code", 1e300}}, Json{{"url", 5}}, Json{{"url", Json::object()}},
      Json{{"path", 5}, {"paths", "x"}}, Json{{"paths", Json::array({1, Json::object()})}},
      Json{{"x", "1"}, {"y", Json::array()}}, Json{{"x", nullptr}},
  };
  for (const Group& group : groups)
    for (const std::string_view command : group.commands)
      for (const Json& args : wrong) {
        SCOPED_TRACE(std::string(group.plugin->group()) + "|" + std::string(command) + " " + args.dump());
        // The first reply fulfils the promise and later ones only add to the count, since a second
        // set_value would throw instead of showing as a count of 2. The count is atomic because a
        // reply may come from a pool thread.
        std::atomic<int> replies = 0;
        std::promise<void> answered;
        Request request{"brimla://localhost", "main", "", args};
        bool taken = false;
        EXPECT_NO_THROW(taken = group.plugin->handle(command, request, [&](Outcome) {
          if (++replies == 1) answered.set_value();
        }));
        // Must stop here if the command was not taken, or the wait below would never end.
        ASSERT_TRUE(taken);
        answered.get_future().wait();
        EXPECT_EQ(replies, 1);
      }
  // The event plugin names what is wrong.
  auto events = make_event_plugin(std::make_shared<EventBus>(), channels);
  EXPECT_EQ(error_of(call(*events, "emit", Json{{"event", 5}})),
            "invalid args for command `emit`: event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  EXPECT_EQ(error_of(call(*events, "emit_to", Json{{"event", "e"}, {"target", {{"kind", 5}}}})),
            "invalid args for command `emit_to`: `target` must be a label or {kind, label}");
  // The kind Any needs no label, and emit needs no payload.
  EXPECT_TRUE(call(*events, "emit_to", Json{{"event", "e"}, {"target", {{"kind", "Any"}}}}).has_value());
  EXPECT_TRUE(call(*events, "emit", Json{{"event", "e"}}).has_value());
}

}  // namespace
}  // namespace brimla::host
