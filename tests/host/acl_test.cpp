/*
 * Tests which commands a page may call, first on the Acl alone and then through a Bridge that
 * holds one. The Acl part asks about a command, a window label and whether the page is local, and
 * also covers URL scopes and glob patterns. The Bridge part registers small echo plugins and a
 * dispatcher, sends requests through a helper that waits for the reply, and compares the value or
 * the exact error text the page would get.
 */
#include "host/acl.h"

#include <gtest/gtest.h>

#include <future>

#include "host/config.h"

namespace brimla::host {
namespace {

// Records the outcome of one bridge call.
Outcome call(const Bridge& bridge, std::string command, std::string origin = "brimla://localhost",
             std::string window = "main") {
  // The promise turns the reply callback into a return value. A call left unanswered would block
  // in get() below, and a second answer would make set_value throw, since a promise takes one
  // value.
  std::promise<Outcome> done;
  bridge.invoke(Request{std::move(origin), std::move(window), std::move(command), Json::object()},
                [&](Outcome o) { done.set_value(std::move(o)); });
  return done.get_future().get();
}

// Takes every command of its group and answers its name.
class EchoPlugin final : public Plugin {
 public:
  EchoPlugin(std::string group, std::vector<std::string> handled) : group_(std::move(group)), handled_(std::move(handled)) {}
  std::string_view group() const override { return group_; }
  bool handle(std::string_view name, const Request&, Reply reply) override {
    // Returning false without a reply says the command is not handled here. The bridge then
    // answers "Command new not found" for the menu case below, which differs from the ACL refusal.
    if (std::ranges::find(handled_, name) == handled_.end()) return false;
    reply(Json(std::string(name)));
    return true;
  }

 private:
  std::string group_;
  // May be empty: the plugin is then registered for its group but takes no command.
  std::vector<std::string> handled_;
};

std::shared_ptr<Acl> builtin_acl() {
  auto acl = Acl::builtin();
  EXPECT_TRUE(acl.has_value()) << acl.error();
  return *acl;
}

// Pins the built-in grant from both sides: allowed commands work only for the local page in the
// window "main", and the known commands left over are refused even there.
TEST(Acl, AllowsExactlyTheNinetyThreeCommandsOfTheCapability) {
  auto acl = builtin_acl();
  const auto allowed = acl->allowed_commands();
  EXPECT_EQ(allowed.size(), 93u);
  for (const auto& command : allowed) {
    EXPECT_TRUE(command.starts_with("plugin:")) << command;
    EXPECT_TRUE(acl->allows(command, "main", true)) << command;
    EXPECT_FALSE(acl->allows(command, "main", false)) << command << " from a remote page";
    EXPECT_FALSE(acl->allows(command, "other", true)) << command << " for another window";
  }
  // Known but not granted: every known command outside the allowed set is refused.
  std::size_t refused = 0;
  for (const auto& command : acl->known_commands())
    if (std::ranges::find(allowed, command) == allowed.end()) {
      EXPECT_FALSE(acl->allows(command, "main", true)) << command;
      ++refused;
    }
  // The sum is 68. Granting a further command of these groups lowers it and raises the 93 above,
  // so both numbers change together.
  EXPECT_EQ(refused, 6u + 13u + 48u + 1u);  // app, webview, window, opener
}

TEST(Acl, ResolvesDenialsBeforeAllows) {
  // A small vocabulary with one group, whose default set stands for both allow permissions.
  const std::string vocabulary = R"({"sets": {}, "groups": {"process": {"prefix": "plugin:process|",
      "commands": ["exit", "restart"], "default": ["allow-exit", "allow-restart"]}}})";
  // process:default expands to allow-exit and allow-restart; the deny entry then takes exit away
  // again and leaves restart. The window pattern "ma*" covers the label "main" used below.
  auto acl = Acl::from_config(vocabulary, R"({"windows": ["ma*"], "local": true,
      "permissions": ["process:default"], "deny": ["process:allow-exit"]})");
  ASSERT_TRUE(acl.has_value()) << acl.error();
  EXPECT_FALSE((*acl)->allows("plugin:process|exit", "main", true));
  EXPECT_TRUE((*acl)->allows("plugin:process|restart", "main", true));
  // The vocabulary has no command "fly", so the whole configuration fails to load instead of the
  // permission being skipped.
  EXPECT_EQ(Acl::from_config(vocabulary, R"({"windows": ["main"], "permissions": ["process:allow-fly"], "deny": []})")
                .error(),
            "unknown permission process:allow-fly");
}

TEST(Acl, OpenerScopeComesFromTheGrantedScopePermission) {
  // The scope is kept in an object of its own, because the temporary pointer to the Acl lives only
  // to the end of this statement.
  const UrlScope scope = builtin_acl()->scope("opener");
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true},  {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true}, {"tel:+4912345", true},       {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},       {"brimla://localhost/", false}, {"ftp://example.com", false},
      {"https://exa mple.com", false},      {"https://a.com/\n", false},  {"", false},
  };
  // The scheme is compared without regard to case, while a blank, a line break or an empty text
  // makes an address fail even where its scheme is granted.
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
  // A group without a granted scope allows nothing, not even an https address that the opener
  // scope accepts.
  EXPECT_FALSE(builtin_acl()->scope("updater").allows("https://example.com"));
}

TEST(Acl, GlobMatching) {
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("a*c*e", "abcde"));
  // The pattern has to cover the whole text: the stars can take "b" and "d", but the final "e" has
  // no partner in "abcdf".
  EXPECT_FALSE(glob_match("a*c*e", "abcdf"));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "mainx"));
}

// Shows the order of the checks. A command the ACL refuses gets the ACL text even if its plugin is
// registered, as with updater|nope; one that passes but finds no taker gets "not found" with the
// bare name. From a foreign origin even get_quests, which has no plugin prefix, is refused.
TEST(BridgePermissions, RefusalsAndDispatchAsThePageSeesThem) {
  Bridge bridge({"brimla://localhost"}, builtin_acl());
  bridge.add_plugin(std::make_shared<EchoPlugin>("updater", std::vector<std::string>{"check"}));
  bridge.add_plugin(std::make_shared<EchoPlugin>("menu", std::vector<std::string>{}));
  bridge.add_plugin(std::make_shared<EchoPlugin>("__channel__", std::vector<std::string>{"fetch"}));
  // Receives the commands without a plugin prefix; false leaves it to the bridge to answer "not
  // found".
  bridge.set_dispatcher([](const std::string& command, Json, Reply reply) {
    if (command != "get_quests") return false;
    reply(Json("quests"));
    return true;
  });

  struct Case {
    const char* command;
    const char* origin;
    std::optional<std::string> data;  // nullopt: refused
    const char* error;
  } cases[] = {
      {"plugin:updater|check", "brimla://localhost", "check", ""},
      {"plugin:window|set_title", "brimla://localhost", std::nullopt,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:updater|nope", "brimla://localhost", std::nullopt, "Command plugin:updater|nope not allowed by ACL"},
      {"plugin:menu|new", "brimla://localhost", std::nullopt, "Command new not found"},
      {"plugin:tray|new", "brimla://localhost", std::nullopt, "Command new not found"},  // group not registered
      {"get_quests", "brimla://localhost", "quests", ""},
      {"nope", "brimla://localhost", std::nullopt, "Command nope not found"},
      {"plugin:__channel__|fetch", "brimla://localhost", "fetch", ""},
      {"plugin:updater|check", "https://evil.example", std::nullopt, "Command plugin:updater|check not allowed by ACL"},
      {"get_quests", "https://evil.example", std::nullopt, "Command get_quests not allowed by ACL"},
      {"plugin:__channel__|fetch", "https://evil.example", std::nullopt,
       "Command plugin:__channel__|fetch not allowed by ACL"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call(bridge, c.command, c.origin);
    if (c.data) {
      ASSERT_TRUE(outcome.has_value()) << c.command << ": " << outcome.error();
      EXPECT_EQ(*outcome, Json(*c.data)) << c.command;
    } else {
      ASSERT_FALSE(outcome.has_value()) << c.command << " from " << c.origin;
      EXPECT_EQ(outcome.error(), c.error) << c.command << " from " << c.origin;
    }
  }
}

}  // namespace
}  // namespace brimla::host
