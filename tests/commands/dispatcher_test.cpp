// The seven commands through the real dispatcher: routing by exact name,
// argument decoding, and the JSON answered (key order included).

#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "db/connection.h"
#include "support/quest_db.h"

namespace brimla {
namespace {

using host::Json;
using testing::Commands;
using testing::QuestDb;
using testing::ScopedTimeZone;

// A name the dispatcher does not know must make it return false and leave the reply handler alone,
// so the caller can still pass the call on or answer it itself. The successful call at the end
// shows that the refusals above come from the names and not from a broken setup.
TEST(Dispatcher, TakesOnlyTheExactCommandNames) {
  QuestDb db;
  Commands commands(db);
  for (const char* name : {"Get_quests", "get_quests ", " get_quests", "GET_QUESTS", "", "get-quests", "getQuests",
                           "plugin:quests|get_quests"}) {
    // Set by the handler of this one call, so a name that is refused and yet answered fails the
    // second check even though the first one holds.
    bool replied = false;
    const bool taken = commands.dispatcher()(name, Json::object(), [&](host::Outcome) { replied = true; });
    EXPECT_FALSE(taken) << '"' << name << '"';
    EXPECT_FALSE(replied) << '"' << name << '"';
  }
  // The result has two layers: the outer value tells whether the name was taken, the inner outcome
  // whether the command succeeded. Both have to be looked at before the answer is read.
  auto taken = commands.call("get_quests", Json{{"props", {{"filter", "all"}}}});
  ASSERT_TRUE(taken);
  EXPECT_TRUE(*taken) << taken->error();
}

// Arguments that fail to decode still count as a taken call: the outer value is set and the error
// arrives as the outcome. The text has to name the command, the top-level argument and, inside
// "props", the field at fault.
TEST(Dispatcher, RejectsArgumentsThatDoNotDecodeNamingCommandAndKey) {
  struct Case {
    const char* command;
    Json args;
    std::vector<std::string> named;  // what the error text must name
  };
  // The rows cover a missing key, a wrong type, null for a required value, an array in place of
  // the argument object, and faults one or two levels down. Numbers are not accepted as booleans:
  // "completed" given as 1 is rejected.
  const std::vector<Case> cases = {
      {"get_sub_quests", {{"quest_id", "q"}}, {"get_sub_quests", "questId"}},
      {"get_sub_quests", {{"questId", 7}}, {"get_sub_quests", "questId"}},
      {"get_quest", {{"id", nullptr}}, {"get_quest", "id"}},
      {"get_quest", Json::array({"q"}), {"get_quest", "id"}},
      {"get_quests", Json::object(), {"get_quests", "props"}},
      {"get_quests", {{"props", {{"date", nullptr}}}}, {"get_quests", "props", "filter"}},
      {"get_quests", {{"props", {{"filter", 1}}}}, {"get_quests", "props", "filter"}},
      {"get_quests", {{"props", {{"filter", "all"}, {"date", 20250316}}}}, {"get_quests", "props", "date"}},
      {"add_quest", {{"props", {{"parentId", "q"}}}}, {"add_quest", "props", "title"}},
      {"add_quest", {{"props", {{"title", "t"}, {"parent_id", false}}}}, {"add_quest", "props", "parent_id"}},
      {"update_quest", {{"props", {{"id", "q"}, {"data", {{"completed", 1}}}}}}, {"update_quest", "props", "completed"}},
      {"update_quest", {{"props", {{"id", "q"}}}}, {"update_quest", "props", "data"}},
      {"update_quest", {{"props", {{"data", Json::object()}}}}, {"update_quest", "props", "id"}},
      {"delete_quest", {{"props", "q"}}, {"delete_quest", "props"}},
      {"update_quests_order", {{"props", {{"ids", {"q", 1}}}}}, {"update_quests_order", "props", "ids"}},
      {"update_quests_order", {{"props", Json::object()}}, {"update_quests_order", "props", "ids"}},
  };
  QuestDb db;
  db.insert({.id = "q", .title = "kept"});
  // Several rejected writes name the stored quest "q", so comparing all rows before and after
  // shows that decoding finishes before anything is written.
  const auto before = db.rows();
  Commands commands(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto outcome = commands.call(c.command, c.args);
    ASSERT_TRUE(outcome);
    // ASSERT rather than EXPECT, because error() may only be read from an outcome that holds an
    // error.
    ASSERT_FALSE(*outcome);
    for (const std::string& name : c.named)
      EXPECT_NE(outcome->error().find(name), std::string::npos) << outcome->error() << " should name " << name;
  }
  EXPECT_EQ(db.rows(), before);
}

// Compares the dumped text and not parsed JSON, since parsing would hide a changed key order or a
// null that turned into a missing key. The reads run before the writes because the later calls
// change the rows.
TEST(Dispatcher, AnswersTheQuestShapeWithKeysInOrder) {
  ScopedTimeZone zone("JST-9");
  QuestDb db;
  // Rows leave out what the test does not care about: Q is listed with its id as title and order
  // index 0, and P1, given only a completion time, is listed as completed.
  db.insert_all({
      {.id = "P", .created_at = "2025-03-10 09:00:00", .order_index = 1, .title = "Parent \"one\""},
      {.id = "P1", .created_at = "2025-03-10 10:00:00", .completed_at = "2025-03-16 07:00:00", .parent_id = "P"},
      {.id = "Q", .created_at = "2025-03-11 09:00:00"},
  });
  // At 08:00 on 2025-03-16, P1's completion at 07:00 falls on today. The same instant later shows
  // up as the new quest's createdAt and as Q's completedAt.
  Commands commands(db, testing::fixed_clock(testing::local_instant(2025, 3, 16, 8, 0, 0)));

  // A null date is read like an absent one, and the unknown key "extra" is ignored instead of
  // rejected.
  auto list = commands.call("get_quests", Json{{"props", {{"filter", "all"}, {"date", nullptr}, {"extra", 1}}}});
  // The message may call error() only when the call was taken and failed; the condition keeps it
  // from touching an empty value or a successful outcome.
  ASSERT_TRUE(list && *list) << (list && !*list ? list->error() : "");
  // Q with order index 0 comes before P with 1. P is open in its row but takes completion and time
  // from its only sub-quest. The nested P1 has null for hasChildren and children, meaning not
  // looked up, while Q's false and [] mean looked up and none found.
  EXPECT_EQ(list->value().dump(),
            R"([{"id":"Q","title":"Q","completed":false,"createdAt":"2025-03-11 09:00:00","completedAt":null,)"
            R"("orderIndex":0,"parentId":null,"hasChildren":false,"children":[]},)"
            R"({"id":"P","title":"Parent \"one\"","completed":true,"createdAt":"2025-03-10 09:00:00",)"
            R"("completedAt":"2025-03-16 07:00:00","orderIndex":1,"parentId":null,"hasChildren":true,"children":[)"
            R"({"id":"P1","title":"P1","completed":true,"createdAt":"2025-03-10 10:00:00",)"
            R"("completedAt":"2025-03-16 07:00:00","orderIndex":0,"parentId":"P","hasChildren":null,"children":null}]}])");

  // The same P1 now has hasChildren false and an empty array instead of null, because this read
  // does look one level below each quest it returns.
  auto sub = commands.call("get_sub_quests", Json{{"questId", "P"}});
  ASSERT_TRUE(sub && *sub);
  EXPECT_EQ(sub->value().dump(),
            R"([{"id":"P1","title":"P1","completed":true,"createdAt":"2025-03-10 10:00:00",)"
            R"("completedAt":"2025-03-16 07:00:00","orderIndex":0,"parentId":"P","hasChildren":false,"children":[]}])");

  auto one = commands.call("get_quest", Json{{"id", "P"}});
  ASSERT_TRUE(one && *one);
  // Unlike in the list above, P is reported as stored: still open although its sub-quest is done,
  // with null for both child fields.
  EXPECT_EQ(one->value().dump(),
            R"({"id":"P","title":"Parent \"one\"","completed":false,"createdAt":"2025-03-10 09:00:00",)"
            R"("completedAt":null,"orderIndex":1,"parentId":null,"hasChildren":null,"children":null})");

  // "parentId" is not a key of the request: ignored, a top-level quest results.
  auto added = commands.call("add_quest", Json{{"props", {{"title", "New"}, {"parentId", "P"}}}});
  ASSERT_TRUE(added && *added) << (added && !*added ? added->error() : "");
  // The id is generated, so it is taken from the answer and spliced into the expected text;
  // everything else is fixed by the request and the clock.
  const std::string id = added->value().at("id");
  EXPECT_EQ(added->value().dump(),
            R"({"id":")" + id + R"(","title":"New","completed":false,"createdAt":"2025-03-16 08:00:00",)"
            R"("completedAt":null,"orderIndex":0,"parentId":null,"hasChildren":null,"children":null})");

  auto updated = commands.call("update_quest", Json{{"props", {{"id", "Q"}, {"data", {{"completed", true}}}}}});
  ASSERT_TRUE(updated && *updated);
  // The request only says that the quest is completed; the time comes from the dispatcher's clock,
  // in local time.
  EXPECT_EQ(updated->value().at("completedAt"), "2025-03-16 08:00:00");

  auto ordered = commands.call("update_quests_order", Json{{"props", {{"ids", {"Q", "P"}}}}});
  ASSERT_TRUE(ordered && *ordered);
  // Commands without a result answer JSON null, which still counts as success. Deleting an id that
  // does not exist gives the same answer and no error.
  EXPECT_EQ(ordered->value().dump(), "null");
  auto deleted = commands.call("delete_quest", Json{{"props", {{"id", "nope"}}}});
  ASSERT_TRUE(deleted && *deleted);
  EXPECT_EQ(deleted->value().dump(), "null");
}

// Once the arguments decode, a failure inside the command starts with the text of the step that
// failed. Only the start is compared, which leaves the detail after it free to vary.
TEST(Dispatcher, CommandFailuresAnswerTheirStepMessage) {
  QuestDb db;
  Commands commands(db);
  const std::vector<std::pair<std::string, Json>> calls = {
      {"get_quest", Json{{"id", "nope"}}},
      {"update_quest", Json{{"props", {{"id", "nope"}, {"data", Json::object()}}}}},
      {"add_quest", Json{{"props", {{"title", "t"}, {"parent_id", "nope"}}}}},
  };
  // Matched to the calls by position, so both lists must keep the same length and order. Reading a
  // single quest also reports "quests" in the plural.
  const std::vector<std::string> messages = {"Failed to fetch quests", "Failed to update quest",
                                             "Failed to create a quest"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto outcome = commands.call(calls[i].first, calls[i].second);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_TRUE(outcome->error().starts_with(messages[i])) << outcome->error();
  }
}

// The managed state passed here is empty. The call must be taken all the same and then answered
// with an error; without an answer the wait on the future would never end.
TEST(Dispatcher, WithoutTheDatabaseStateEveryTakenCallIsStillAnswered) {
  asio::thread_pool tasks(1);
  auto dispatch = commands::make_dispatcher(tasks.get_executor(), std::make_shared<host::ManagedState>());
  std::promise<host::Outcome> promise;
  // Capturing the promise by reference works because this scope waits for the reply, and then for
  // the pool, before the promise goes away.
  ASSERT_TRUE(dispatch("get_quest", Json{{"id", "q"}}, [&](host::Outcome outcome) { promise.set_value(outcome); }));
  auto outcome = promise.get_future().get();
  EXPECT_FALSE(outcome);
  tasks.join();
}

// Sends eight updates to eight different quests without waiting in between, so that they can meet
// in the database. Each has to succeed, and none may fail because another one is writing.
TEST(Dispatcher, ConcurrentUpdatesAllSucceed) {
  QuestDb db;
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back("q" + std::to_string(i));
    db.insert({.id = ids.back()});
  }
  Commands commands(db);
  std::vector<std::future<host::Outcome>> replies;
  for (const std::string& id : ids) {
    // Shared ownership keeps the promise alive in the handler after this loop pass has ended; a
    // plain local would be gone by the time a late reply arrives.
    auto promise = std::make_shared<std::promise<host::Outcome>>();
    replies.push_back(promise->get_future());
    ASSERT_TRUE(commands.dispatcher()(
        "update_quest", Json{{"props", {{"id", id}, {"data", {{"title", "renamed"}, {"completed", true}}}}}},
        [promise](host::Outcome outcome) { promise->set_value(std::move(outcome)); }));
  }
  // Replies are collected only after the last call has been sent; waiting inside the loop above
  // would run the updates one after another.
  for (auto& reply : replies) {
    auto outcome = reply.get();
    EXPECT_TRUE(outcome) << outcome.error();
  }
  for (const auto& row : db.rows()) {
    EXPECT_EQ(row.title, "renamed");
    EXPECT_EQ(row.completed, 1);
  }
}

// Another process holds the write lock: writes wait for it, and reads are
// answered meanwhile. The busy timeout outlasts any slow run, so the writes can
// only end once the lock is let go.
TEST(Dispatcher, ReadsDoNotWaitForWritesWaitingForTheLock) {
  QuestDb db(db::PoolOptions{.busy_timeout = std::chrono::hours(1)});
  db.insert({.id = "q"});
  Commands commands(db);
  // A second connection to the same file, outside the pool, plays the part of the other process.
  auto other = db::Connection::open(db.pool().path(), db::OpenMode::read_write);
  ASSERT_TRUE(other) << other.error();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing a row, and keeps it until
  // the ROLLBACK further down.
  ASSERT_TRUE(db::exec(*other, "BEGIN IMMEDIATE"));

  std::vector<std::future<host::Outcome>> writes;
  // Four writes wait at the same time, so the reads below also show that waiting writes do not use
  // up whatever the reads need to run.
  const Json calls[] = {
      Json{{"props", {{"title", "a"}}}}, Json{{"props", {{"title", "b"}}}},
      Json{{"props", {{"title", "c"}}}}, Json{{"props", {{"title", "d"}}}},
  };
  for (const Json& args : calls) {
    auto promise = std::make_shared<std::promise<host::Outcome>>();
    writes.push_back(promise->get_future());
    ASSERT_TRUE(commands.dispatcher()("add_quest", args, [promise](host::Outcome o) { promise->set_value(std::move(o)); }));
  }
  for (const char* read : {"get_quests", "get_quest"}) {
    SCOPED_TRACE(read);
    auto outcome = commands.call(read, std::string_view(read) == "get_quests" ? Json{{"props", {{"filter", "all"}}}}
                                                                              : Json{{"id", "q"}});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome) << outcome->error();
    // A wait of zero seconds only polls. A timeout means that the write has not been answered, so
    // the read before it finished while the lock was still held.
    for (auto& write : writes)
      EXPECT_EQ(write.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "a write ended first";
  }
  // Releases the lock without leaving a change behind. From here on the four writes can go
  // through, and get() below returns once each of them has.
  ASSERT_TRUE(db::exec(*other, "ROLLBACK"));
  for (auto& write : writes) {
    auto outcome = write.get();
    EXPECT_TRUE(outcome) << outcome.error();
  }
}

}  // namespace
}  // namespace brimla
