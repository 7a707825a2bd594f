/*
 * Covers both directions of the page's messages: a posted JSON value becomes a request or an error
 * text, and a command's outcome becomes the text of a reply. The origin and window label of a
 * request come from the caller's parameters, not from the message.
 */
#include "host/message.h"

#include <gtest/gtest.h>

namespace brimla::host {
namespace {

TEST(Message, DecodesWhatThePagePosts) {
  struct Case {
    const char* message;
    const char* command;  // nullptr: refused
    const char* args;
  };
  // Absent and null args both become an empty object, while an array passes through unchanged. cmd
  // must be a string, so 7 is refused.
  const Case cases[] = {
      {R"({"cmd":"get_quest","args":{"id":"a"}})", "get_quest", R"({"id":"a"})"},
      {R"({"cmd":"get_quest"})", "get_quest", "{}"},
      {R"({"cmd":"get_quest","args":null})", "get_quest", "{}"},
      {R"({"cmd":"x","args":[1]})", "x", "[1]"},
      {R"({"cmd":7,"args":{}})", nullptr, nullptr},
      {R"({"args":{}})", nullptr, nullptr},
      {R"(["get_quest"])", nullptr, nullptr},
      {"null", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto request = request_from_message(Json::parse(c.message), "brimla://localhost", "main");
    if (!c.command) {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error(), "invalid message: expected {cmd, args}");
      continue;
    }
    // ASSERT rather than EXPECT, as the lines below dereference the request.
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->command, c.command);
    EXPECT_EQ(request->args, Json::parse(c.args));
    EXPECT_EQ(request->origin, "brimla://localhost");
    EXPECT_EQ(request->window_label, "main");
  }
}

TEST(Message, RepliesInAnEnvelopeThatIsAlwaysValidJson) {
  struct Case {
    const char* name;
    Outcome outcome;
    const char* text;
  };
  // Texts are compared exactly, so ok must come first. A byte that is not valid UTF-8 becomes
  // U+FFFD, the three bytes ef bf bd.
  const Case cases[] = {
      {"value", Json{{"id", "a"}, {"title", "T"}}, R"({"ok":true,"data":{"id":"a","title":"T"}})"},
      {"null", Json(), R"({"ok":true,"data":null})"},
      {"error", std::unexpected(std::string("Failed to fetch quests: no such row")),
       R"({"ok":false,"error":"Failed to fetch quests: no such row"})"},
      {"bad bytes in data", Json("a\xff"), "{\"ok\":true,\"data\":\"a\xef\xbf\xbd\"}"},
      {"bad bytes in error", std::unexpected(std::string("Command \xc3 not found")),
       "{\"ok\":false,\"error\":\"Command \xef\xbf\xbd not found\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = reply_envelope(c.outcome);
    EXPECT_EQ(text, c.text);
    // With exceptions off, parse reports bad JSON as a discarded value instead of throwing.
    EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded());
  }
}

}  // namespace
}  // namespace brimla::host
