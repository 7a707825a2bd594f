// The home snapshot beside a real database: which stored snapshots still match
// today's list, and how the command keeps one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "commands/catalogue.h"
#include "commands/get_quests.h"
#include "commands/home_snapshot.h"
#include "support/quest_db.h"

namespace brimla {
namespace {

using commands::HomeSnapshot;
using testing::QuestDb;
using testing::ScopedTimeZone;
using testing::StoredQuest;
using testing::TempDir;

// Today's list as get_quests answers it now.
nlohmann::ordered_json todays_answer(QuestDb& db, const Clock& clock) {
  // Goes through the same command and encoding as a real request, so the digest taken from the
  // result is that of the list a page would get.
  auto answer = commands::get_quests(db.pool(), GetQuestsRequest{std::nullopt, "all"}, clock);
  // A function that returns a value cannot use ASSERT, which returns without one. On failure the
  // test is marked failed and a null JSON value is handed back.
  EXPECT_TRUE(answer) << answer.error();
  return answer ? encode(std::move(*answer)) : nlohmann::ordered_json();
}

// Puts raw text in the file without going through write_home_snapshot, which allows contents that
// are no valid snapshot. Truncating drops whatever an earlier case left there.
void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A stored snapshot is returned only if its date, filter and list digest all fit today's list and
// the file can be read as a snapshot within the size limit. Each case below breaks one of these
// and expects no result instead of an error.
TEST(HomeSnapshot, ServedOnlyWhileItShowsTodaysList) {
  ScopedTimeZone zone("Europe/Berlin");
  QuestDb db;
  // A has order index 0 and B has 1, so A is the first entry of the answer. The renaming case
  // further down relies on that.
  db.insert_all({{.id = "A", .created_at = "2025-03-10 10:00:00"},
                 {.id = "B", .created_at = "2025-03-11 10:00:00", .order_index = 1},
                 {.id = "B1", .created_at = "2025-03-11 11:00:00", .parent_id = "B"}});
  const Clock clock = testing::fixed_clock(testing::local_instant(2025, 3, 16, 9, 0, 0));
  const auto answer = todays_answer(db, clock);
  // The snapshot that matches in every respect. The cases copy it and change one field, so a
  // refusal can be traced to that field.
  const HomeSnapshot made{"2025-03-16", "all", 600, commands::list_digest(answer), "<main>A B</main>"};
  TempDir dir;
  const auto file = commands::home_snapshot_file(dir.path());

  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool served;
  };
  // The cases share one file and run in this order; each one replaces or removes what the case
  // before it left.
  const Case cases[] = {
      {"matching", [&] { ASSERT_TRUE(commands::write_home_snapshot(file, made)); }, true},
      {"no file", [&] { std::filesystem::remove(file); }, false},
      {"other day",
       [&] {
         // The list digest still fits, so the date alone has to rule the snapshot out.
         HomeSnapshot yesterday = made;
         yesterday.date = "2025-03-15";
         ASSERT_TRUE(commands::write_home_snapshot(file, yesterday));
       },
       false},
      {"other filter",
       [&] {
         HomeSnapshot pending = made;
         pending.filter = "pending";
         ASSERT_TRUE(commands::write_home_snapshot(file, pending));
       },
       false},
      {"changed list",
       [&] {
         // Everything but the digest fits. It is taken from a copy of the answer in which A has
         // another title, just as if the quest had been renamed after the snapshot was made.
         HomeSnapshot renamed = made;
         auto before = answer;
         before[0]["title"] = "A before its rename";
         renamed.list = commands::list_digest(before);
         ASSERT_TRUE(commands::write_home_snapshot(file, renamed));
       },
       false},
      {"broken file", [&] { write_text(file, R"({"date":"2025-03-16","filter":"all","height":600,"quests":[)"); },
       false},
      {"not a snapshot", [&] { write_text(file, R"({"date":"2025-03-16","filter":"all"})"); }, false},
      {"too large",
       [&] {
         // The markup alone reaches the limit, so the whole file with its other fields is above
         // it. Date, filter and digest are right, which leaves size as the only reason to refuse.
         nlohmann::ordered_json json = {{"date", made.date}, {"filter", made.filter}, {"height", made.height},
                                        {"list", made.list},
                                        {"markup", std::string(commands::kHomeSnapshotLimit, 'x')}};
         write_text(file, json.dump());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto served = commands::matching_home_snapshot(file, db.pool(), clock);
    EXPECT_EQ(served.has_value(), c.served);
    // The markup and height are compared only when something was returned, since most cases expect
    // an empty result.
    if (served) {
      EXPECT_EQ(served->markup, made.markup);
      EXPECT_EQ(served->height, made.height);
    }
  }

  // The list changes in the database: the snapshot made before no longer matches.
  ASSERT_TRUE(commands::write_home_snapshot(file, made));
  // Confirms the match first, so that the failure after the update can only come from the update.
  ASSERT_TRUE(commands::matching_home_snapshot(file, db.pool(), clock));
  // B1 is B's only sub-quest, so completing it changes the child's entry and also B's rolled-up
  // completion in the list.
  db.exec("UPDATE quests SET completed = 1, completed_at = '2025-03-16 08:00:00' WHERE id = 'B1'");
  EXPECT_FALSE(commands::matching_home_snapshot(file, db.pool(), clock));
  // The next day it is stale even for the same list.
  const Clock tomorrow = testing::fixed_clock(testing::local_instant(2025, 3, 17, 0, 0, 1));
  // Takes a new digest of the changed list, which makes the snapshot match again for the 16th.
  // With the clock one second past midnight on the 17th, the same file is refused.
  ASSERT_TRUE(commands::write_home_snapshot(file, HomeSnapshot{made.date, "all", 600, commands::list_digest(todays_answer(db, clock)), "x"}));
  EXPECT_TRUE(commands::matching_home_snapshot(file, db.pool(), clock));
  EXPECT_FALSE(commands::matching_home_snapshot(file, db.pool(), tomorrow));
}

// The text holds accents, escaped quotes and backslashes, control characters, U+2028, an emoji and
// a negative number, which are places where two JSON writers may differ. The ordered JSON type
// matters too, because another key order would give another digest.
TEST(HomeSnapshot, ListDigestIsThatOfThePagesTextOfTheAnswer) {
  // The page digests JSON.stringify of the answer it parsed; its unit test has the same answer and digest.
  const auto answer = nlohmann::ordered_json::parse(
      R"([{"id":"a","title":"Crème \"brûlée\" \\ \u0001\t\u2028😀","completed":false,"orderIndex":-3,"children":[]}])");
  // A fixed value is needed here: the other tests compute both sides with list_digest and would
  // not notice if its text form changed.
  EXPECT_EQ(commands::list_digest(answer), "24801e30ab25ee49a956e64d3c848d2b4f2f2cef9b6a5a5a33ed86a223efe753");
}

TEST(HomeSnapshot, TheCommandKeepsAPrivateFileWholeAndRefusesTooLarge) {
  QuestDb db;
  testing::Commands quests(db);
  TempDir dir;
  const auto file = commands::home_snapshot_file(dir.path());
  asio::thread_pool tasks(1);
  // Wraps the quest dispatcher: save_home_snapshot is handled here with this file, and other names
  // go on to the wrapped one.
  const auto dispatch = commands::with_home_snapshot(quests.dispatcher(), tasks.get_executor(), file);
  // Turns the handler style into a plain call. Blocking in get() keeps the local promise alive
  // until the handler has used it.
  const auto call = [&](host::Json args) {
    std::promise<host::Outcome> promise;
    auto reply = promise.get_future();
    EXPECT_TRUE(dispatch("save_home_snapshot", std::move(args), [&](host::Outcome o) { promise.set_value(std::move(o)); }));
    return reply.get();
  };
  // Builds arguments that decode. The digest has the right form but belongs to no list in this
  // database, and it is still accepted: saving checks the form, and the match is checked when the
  // snapshot is read for use.
  const auto snapshot = [](std::string markup) {
    return host::Json{{"snapshot",
                       {{"date", "2025-03-16"}, {"filter", "all"}, {"height", 700}, {"list", std::string(64, 'a')},
                        {"markup", std::move(markup)}}}};
  };

  const auto saved = call(snapshot("<main>kept</main>"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. 0600 lets the owner read and write and gives
  // no access to group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  const auto kept = commands::read_home_snapshot(file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->markup, "<main>kept</main>");
  EXPECT_EQ(kept->height, 700);

  // Too large: refused, and the kept one stays.
  const auto refused = call(snapshot(std::string(commands::kHomeSnapshotLimit, 'x')));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The home snapshot is too large");
  EXPECT_EQ(commands::read_home_snapshot(file)->markup, "<main>kept</main>");
  // One directory entry means that only the kept snapshot is there, so neither the successful save
  // nor the refused one left a temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no partial file left

  // Filter, height, list and markup are all missing, and the message names the first of them, the
  // filter.
  const auto invalid = call(host::Json{{"snapshot", {{"date", "2025-03-16"}}}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "invalid args `snapshot` for command `save_home_snapshot`: missing field `filter`");
  auto not_a_digest = snapshot("<main></main>");
  // Right length and valid hex digits, but in upper case. Digests are compared as text, so only
  // the lowercase form is accepted.
  not_a_digest["snapshot"]["list"] = std::string(64, 'A');
  const auto refused_list = call(not_a_digest);
  ASSERT_FALSE(refused_list);
  EXPECT_EQ(refused_list.error(),
            "invalid args `snapshot` for command `save_home_snapshot`: field `list`: expected a SHA-256 digest in "
            "lowercase hex");

  // Other commands pass through to the quest commands.
  const auto listed = quests.call("get_quests", host::Json{{"props", {{"filter", "all"}}}});
  ASSERT_TRUE(listed && *listed);
  std::promise<host::Outcome> passed;
  // The wrapped call has to give the same answer as the quest dispatcher asked directly just
  // before.
  EXPECT_TRUE(dispatch("get_quests", host::Json{{"props", {{"filter", "all"}}}},
                       [&](host::Outcome o) { passed.set_value(std::move(o)); }));
  EXPECT_EQ(passed.get_future().get().value(), listed->value());
  tasks.join();
}

}  // namespace
}  // namespace brimla
