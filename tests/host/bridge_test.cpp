// The bridge's own guarantees, whatever the page sends: bounded nesting and
// exactly one answer per call, even from a plugin that throws.

#include "host/bridge.h"
#include "host/nesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <asio/thread_pool.hpp>

#include "host/acl.h"
#include "host/channels.h"
#include "host/plugins/event.h"

namespace brimla::host {
namespace {

// The error text of an outcome; empty for a value.
std::string error_of(const Outcome& outcome) { return outcome ? std::string() : outcome.error(); }

// An array `levels` deep, built without recursion.
Json nested(std::size_t levels) {
  // The first level is the empty array itself, so nested(1) is [] and nested(3) is [[[]]]. An
  // argument of 0 gives the same as 1.
  Json value = Json::array();
  for (std::size_t i = 1; i < levels; ++i) value = Json::array({std::move(value)});
  return value;
}

// Uses the group and command names of the built-in ACL's grant, so that the calls get as far as
// handle() and its exceptions are what the test sees.
class ThrowingPlugin final : public Plugin {
 public:
  std::string_view group() const override { return "app"; }
  bool handle(std::string_view name, const Request&, Reply reply) override {
    if (name == "version") throw std::runtime_error("bad argument");                 // before replying
    // The answer is already out when this throws, so the bridge must drop the exception; reporting
    // it would be a second answer.
    if (name == "name") { reply(Json("x")); throw std::runtime_error("after"); }     // after replying
    // An int has no what(), which is why the expected error for this command ends after "failed"
    // without a reason.
    if (name == "identifier") throw 7;                                               // not an exception type
    return false;
  }
};

// Collects answers in a vector rather than a promise, so that a missing or doubled reply shows up
// as a wrong count instead of a hang or an exception.
struct Answers {
  std::vector<Outcome> seen;
  Reply reply() {
    // The reply keeps a pointer to this object, which therefore has to outlive the call it is
    // passed to.
    return [this](Outcome o) { seen.push_back(std::move(o)); };
  }
};

TEST(Bridge, RefusesRequestsNestedDeeperThanTheLimitBeforeAnyPluginOrCommand) {
  // Declared first so that it is destroyed last, after the registry and the plugin that work with
  // its executor.
  asio::thread_pool timers{1};
  auto channels = std::make_shared<ChannelRegistry>(timers.get_executor());
  auto acl = Acl::builtin();
  ASSERT_TRUE(acl) << acl.error();
  Bridge bridge({"brimla://localhost"}, *acl);
  bridge.add_plugin(make_event_plugin(std::make_shared<EventBus>(), channels));
  std::atomic<int> dispatched = 0;
  bridge.set_dispatcher([&](const std::string&, Json, Reply reply) {
    ++dispatched;
    reply(Json());
    return true;
  });

  // The limit counts the argument object too: a payload of 511 levels makes 512 and passes, one of
  // 512 makes 513 and is refused. No updater plugin is registered here, yet plugin:updater|check
  // gets the nesting error, so the depth is checked before a plugin is looked up.
  struct Case {
    const char* command;
    std::size_t payload_levels;  // the argument object adds one level
    bool refused;
  } cases[] = {
      {"plugin:event|emit", 1, false},       {"plugin:event|emit", 511, false},
      {"plugin:event|emit", 512, true},      {"plugin:event|emit", 60'000, true},
      {"plugin:event|emit_to", 60'000, true}, {"get_quests", 511, false},
      {"get_quests", 60'000, true},          {"plugin:updater|check", 60'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.payload_levels));
    Answers answers;
    // The counter runs on through all cases, so a refused call is judged by the count staying
    // where it was.
    const int before = dispatched;
    bridge.invoke(Request{"brimla://localhost", "main", c.command,
                          Json{{"event", "deep"}, {"payload", nested(c.payload_levels)}}},
                  answers.reply());
    // Read straight after invoke() without waiting, so these handlers must answer before invoke()
    // returns.
    ASSERT_EQ(answers.seen.size(), 1u);
    if (c.refused) {
      ASSERT_FALSE(answers.seen[0].has_value());
      EXPECT_EQ(answers.seen[0].error(),
                "invalid args for command " + std::string(c.command) + ": nested deeper than 512 levels");
      EXPECT_EQ(dispatched, before);
    } else {
      EXPECT_TRUE(answers.seen[0].has_value()) << answers.seen[0].error();
    }
  }
  // A plain number has no level at all, so it fits even a limit of 0.
  EXPECT_TRUE(nesting_within(Json(5), 0));
  EXPECT_TRUE(nesting_within(nested(3), 3));
  EXPECT_FALSE(nesting_within(nested(4), 3));
  // The deepest branch decides: the outer object is level 1, the values of "b" and "c" are levels
  // 2 and 3, and the empty array under "d" is level 4.
  EXPECT_FALSE(nesting_within(Json{{"a", 1}, {"b", {{"c", {{"d", Json::array()}}}}}}, 3));
}

TEST(Bridge, AnswersEveryCallExactlyOnceEvenWhenItsHandlerThrows) {
  auto acl = Acl::builtin();
  ASSERT_TRUE(acl) << acl.error();
  Bridge bridge({"brimla://localhost"}, *acl);
  bridge.add_plugin(std::make_shared<ThrowingPlugin>());
  bridge.set_dispatcher([](const std::string& command, Json, Reply) -> bool {
    // Throws before replying, so the bridge has to give the answer itself, in the same wording as
    // for a plugin.
    if (command == "get_quests") throw std::runtime_error("dispatcher broke");
    return false;
  });
  struct Case {
    const char* command;
    std::optional<std::string> error;  // nullopt: the value the handler gave
  } cases[] = {
      {"plugin:app|version", "Command plugin:app|version failed: bad argument"},
      {"plugin:app|name", std::nullopt},
      {"plugin:app|identifier", "Command plugin:app|identifier failed"},
      {"get_quests", "Command get_quests failed: dispatcher broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Answers answers;
    bridge.invoke(Request{"brimla://localhost", "main", c.command, Json::object()}, answers.reply());
    ASSERT_EQ(answers.seen.size(), 1u);
    // Without an expected error the handler's own value must come through. A failed outcome would
    // turn into null there and fail the comparison.
    if (c.error) EXPECT_EQ(error_of(answers.seen[0]), *c.error);
    else EXPECT_EQ(answers.seen[0].value_or(Json()), "x");
  }
}

}  // namespace
}  // namespace brimla::host
