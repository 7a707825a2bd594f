// Scenarios against a real CalDAV server (Radicale on 127.0.0.1), judged by what
// the server and an independent client (the phone) see and by brimla.sqlite.

#include "sync/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>

#include "sync/device.h"
#include "sync/http_fixture.h"
#include "sync/radicale.h"
#include "sync/support.h"

namespace brimla::sync {
namespace {

using testing_support::Device;
using testing_support::Phone;
using testing_support::Radicale;
using testing_support::Shape;
using testing_support::Tree;
using testing_support::tree_of;

// GoogleTest builds a new fixture for each test, so each one starts with its own server object and
// a newly made collection. The phone talks to the server directly, which makes it a second witness
// that does not depend on the engine.
class SyncScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    collection_ = server_.make_collection("Tasks");
    phone_ = std::make_unique<Phone>(server_, collection_);
  }
  Radicale server_;
  std::string collection_;
  std::unique_ptr<Phone> phone_;
};

TEST_F(SyncScenario, FirstUploadKeepsAThreeLevelHierarchyAndANothingSyncIsOneRequest) {
  Device brimla;
  const auto top = brimla.add("Plan the trip");
  const auto middle = brimla.add("Book travel, then hotels", top);
  // The spaces around the title are deliberate: they must come through the upload untrimmed.
  const auto bottom = brimla.add("  Compare trains  ", middle);
  const auto other = brimla.add("Water plants");
  brimla.complete(other, true);
  // Puts the quest created last in front, so the order that is compared differs from the order of
  // creation.
  brimla.reorder({other, top});
  brimla.connect(server_, collection_);
  brimla.sync();

  const Tree expected = brimla.tree();
  // Compares whole trees, so a missing, extra or misplaced item fails here; the checks below pin
  // single values that would otherwise only be known to agree.
  EXPECT_EQ(tree_of(*phone_), expected);
  EXPECT_EQ(expected.at(bottom).parent, middle);
  EXPECT_EQ(expected.at(bottom).title, "  Compare trains  ");
  EXPECT_EQ(brimla.engine().status().counts.uploaded, 4u);
  auto tasks = phone_->tasks();
  EXPECT_EQ(tasks.at(other)["status"], "COMPLETED");
  EXPECT_TRUE(tasks.at(other)["completed_utc"].is_string());

  // Nothing changed on either side, so one request has to be enough to find that out. The upload
  // count falls from 4 to 0, which shows that the counts describe the latest sync and are not
  // running totals.
  const auto again = brimla.sync();
  EXPECT_FALSE(again.local_changed);
  EXPECT_EQ(brimla.engine().status().requests, 1u);
  EXPECT_EQ(brimla.engine().status().counts.uploaded, 0u);
}

TEST_F(SyncScenario, ChangesMadeOnThePhoneArrive) {
  Device brimla;
  const auto a = brimla.add("a");
  const auto b = brimla.add("b");
  const auto c = brimla.add("c");
  const auto d = brimla.add("d", c);
  brimla.connect(server_, collection_);
  brimla.sync();

  // The answer to create serves as the new task's uid, and the next call passes it as the child's
  // parent. The "@" checks that a uid in a form Brimla did not choose is kept unchanged as the
  // quest id.
  const std::string made = phone_->call({{"op", "create"}, {"uid", "phone-made@example"}, {"summary", "From the phone"}});
  phone_->call({{"op", "create"}, {"uid", "phone-child"}, {"summary", "Its child"}, {"parent", made}});
  phone_->call({{"op", "update"}, {"uid", a}, {"summary", "a renamed"}});
  phone_->call({{"op", "update"}, {"uid", b}, {"complete", true}});
  phone_->call({{"op", "update"}, {"uid", c}, {"order", 7}});
  // Moves d from c to a, so an existing link has to be replaced, not just a new one added.
  phone_->call({{"op", "update"}, {"uid", d}, {"parent", a}});
  const auto outcome = brimla.sync();
  EXPECT_TRUE(outcome.local_changed);
  EXPECT_EQ(brimla.tree(), tree_of(*phone_));
  auto quests = brimla.quests();
  EXPECT_EQ(quests.at(a).title, "a renamed");
  EXPECT_TRUE(quests.at(b).completed);
  // The completion time has to arrive together with the flag, and the second half of the test
  // checks that both are cleared together.
  EXPECT_TRUE(quests.at(b).completed_at.has_value());
  EXPECT_EQ(quests.at(c).order_index, 7);
  EXPECT_EQ(quests.at(d).parent_id, a);
  EXPECT_EQ(quests.at("phone-child").parent_id, "phone-made@example");

  phone_->call({{"op", "update"}, {"uid", b}, {"complete", false}});
  phone_->call({{"op", "delete"}, {"uid", a}});  // the phone deletes a alone: d stays, top-level
  brimla.sync();
  quests = brimla.quests();
  EXPECT_FALSE(quests.at(b).completed);
  EXPECT_FALSE(quests.at(b).completed_at.has_value());
  EXPECT_FALSE(quests.contains(a));
  ASSERT_TRUE(quests.contains(d));
  // Here the two sides differ on purpose: d is top-level in Brimla because a is gone, while the
  // server's copy still names a. That is why whole trees are not compared after this sync.
  EXPECT_EQ(quests.at(d).parent_id, std::nullopt);
  EXPECT_EQ(tree_of(*phone_).at(d).parent, a) << "the server keeps the phone's link";
}

TEST_F(SyncScenario, ForeignPropertiesSurviveARenameAndACompletion) {
  Device brimla;
  brimla.connect(server_, collection_);
  phone_->call({{"op", "create"}, {"uid", "rich"}, {"summary", "Rich task"}, {"description", "Keep me, please"},
                {"due", "2025-04-01"}, {"alarm", true}, {"colour", "teal"}});
  brimla.sync();
  // Both edits are pending when the next sync runs. The upload must change the title and the
  // completion inside the stored item, since building a new item from the quest's own fields would
  // lose the description, due date, alarm and colour.
  brimla.rename("rich", "Rich task, renamed");
  brimla.complete("rich", true);
  brimla.sync();
  auto task = phone_->tasks().at("rich");
  EXPECT_EQ(task["summary"], "Rich task, renamed");
  EXPECT_TRUE(task["completed"].get<bool>());
  EXPECT_EQ(task["description"], "Keep me, please");
  // The same date as the one given above, read back in iCalendar's compact form.
  EXPECT_EQ(task["due"], "20250401");
  EXPECT_EQ(task["alarms"], 1);
  EXPECT_EQ(task["x_colour"], "teal");
  EXPECT_GE(task["sequence"].get<int>(), 1);
}

TEST_F(SyncScenario, DifferentFieldsMergeAndTheSameFieldTakesTheLaterChange) {
  Device brimla;
  const auto a = brimla.add("a");
  const auto b = brimla.add("b");
  const auto c = brimla.add("c");
  brimla.connect(server_, collection_);
  brimla.sync();

  // For a, each side changes a different field, so no time comparison is needed and both changes
  // must survive.
  brimla.rename(a, "a from Brimla");
  phone_->call({{"op", "update"}, {"uid", a}, {"complete", true}});
  // b: the phone's rename is older than Brimla's; c: newer.
  phone_->call({{"op", "update"}, {"uid", b}, {"summary", "b from the phone"}, {"modified", "2001-01-01T00:00:00+00:00"}});
  brimla.rename(b, "b from Brimla");
  brimla.rename(c, "c from Brimla");
  phone_->call({{"op", "update"}, {"uid", c}, {"summary", "c from the phone"}, {"modified", "2099-01-01T00:00:00+00:00"}});
  brimla.sync();

  const Tree tree = brimla.tree();
  EXPECT_EQ(tree, tree_of(*phone_));
  EXPECT_EQ(tree.at(a).title, "a from Brimla");
  EXPECT_TRUE(tree.at(a).completed);
  EXPECT_EQ(tree.at(b).title, "b from Brimla");
  EXPECT_EQ(tree.at(c).title, "c from the phone");
  // All three items count as merged, including b and c, where one side's title was dropped.
  EXPECT_EQ(brimla.engine().status().counts.merged, 3u);
}

TEST_F(SyncScenario, ADeleteAgainstAChangeBringsBackTheChangeWithItsAncestors) {
  Device brimla;
  const auto top = brimla.add("top");
  const auto middle = brimla.add("middle", top);
  const auto leaf = brimla.add("leaf", middle);
  const auto sibling = brimla.add("sibling", top);
  const auto lone = brimla.add("lone");
  brimla.connect(server_, collection_);
  brimla.sync();

  // Deleted here, changed there: the change comes back with its ancestors; the
  // untouched sibling stays deleted.
  brimla.remove(top);
  phone_->call({{"op", "update"}, {"uid", leaf}, {"summary", "leaf, renamed on the phone"}});
  // Deleted there, changed here: goes back up.
  phone_->call({{"op", "delete"}, {"uid", lone}});
  brimla.complete(lone, true);
  brimla.sync();

  const Tree tree = brimla.tree();
  // Equality with the phone's view also covers the server: sibling has to be deleted there and
  // lone has to exist there again.
  EXPECT_EQ(tree, tree_of(*phone_));
  EXPECT_TRUE(tree.contains(top));
  EXPECT_EQ(tree.at(middle).parent, top);
  EXPECT_EQ(tree.at(leaf).title, "leaf, renamed on the phone");
  EXPECT_FALSE(tree.contains(sibling));
  ASSERT_TRUE(tree.contains(lone));
  EXPECT_TRUE(tree.at(lone).completed);
}

TEST_F(SyncScenario, AnUnknownParentAndAParentCycle) {
  Device brimla;
  brimla.connect(server_, collection_);
  // No task with this uid exists yet, so the quest is stored as top-level while the server's copy
  // keeps the link.
  phone_->call({{"op", "create"}, {"uid", "orphan"}, {"summary", "orphan"}, {"parent", "not-yet"}});
  // x names y before y exists, and y then names x, which closes the loop. Since "x" sorts before
  // "y", x becomes top-level and y stays below it, so only one link is given up.
  phone_->call({{"op", "create"}, {"uid", "x"}, {"summary", "x"}, {"parent", "y"}});
  phone_->call({{"op", "create"}, {"uid", "y"}, {"summary", "y"}, {"parent", "x"}});
  brimla.sync();
  auto quests = brimla.quests();
  EXPECT_EQ(quests.at("orphan").parent_id, std::nullopt);
  EXPECT_EQ(quests.at("x").parent_id, std::nullopt) << "the smallest id of the cycle loses its link";
  EXPECT_EQ(quests.at("y").parent_id, "x");

  // Brimla's own edit of the orphan does not drop its link on the server.
  brimla.rename("orphan", "orphan, renamed");
  brimla.sync();
  EXPECT_EQ(phone_->tasks().at("orphan")["parent"], "not-yet");

  // Only the parent is new; the phone does not touch the orphan. The engine therefore has to
  // remember the unresolved link and apply it once its target arrives.
  phone_->call({{"op", "create"}, {"uid", "not-yet"}, {"summary", "the parent"}});
  brimla.sync();
  quests = brimla.quests();
  EXPECT_EQ(quests.at("orphan").parent_id, "not-yet");
  EXPECT_EQ(quests.at("orphan").title, "orphan, renamed");
}

TEST_F(SyncScenario, EventsInTheCollectionAreLeftAlone) {
  Device brimla;
  brimla.connect(server_, collection_);
  const std::string event =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:event-1\r\nDTSTAMP:20250101T000000Z\r\n"
      "DTSTART:20250101T100000Z\r\nSUMMARY:Meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  EXPECT_EQ(phone_->call({{"op", "put_raw"}, {"name", "event-1.ics"}, {"text", event}}), 201);
  phone_->call({{"op", "create"}, {"uid", "fine"}, {"summary", "fine"}});
  brimla.sync();
  auto quests = brimla.quests();
  EXPECT_EQ(quests.size(), 1u);
  EXPECT_TRUE(quests.contains("fine"));
  // An event is not an unreadable task, so it must not show up in the skipped count.
  EXPECT_EQ(brimla.engine().status().counts.skipped, 0u);
  brimla.remove("fine");
  // This sync carries the deletion to the server. The one after it has nothing to do, which is
  // what makes the count of one request meaningful.
  brimla.sync();
  brimla.sync();
  EXPECT_EQ(brimla.engine().status().requests, 1u) << "a known event is not fetched again";
  const auto kept = phone_->call({{"op", "get_raw"}, {"name", "event-1.ics"}});
  ASSERT_TRUE(kept.is_string());
  EXPECT_NE(kept.get<std::string>().find("SUMMARY:Meeting"), std::string::npos);
}

}  // namespace
}  // namespace brimla::sync

namespace brimla::sync {
namespace {

using testing_support::HttpAnswer;
using testing_support::HttpRequest;
using testing_support::Proxy;

// Puts a proxy between the device and the server. The phone still goes straight to the server, so
// its checks show what was really stored, whatever answers the device was given. The proxy is a
// member of the derived class and is therefore destroyed before the server it forwards to.
class BadServerScenario : public SyncScenario {
 protected:
  void SetUp() override {
    SyncScenario::SetUp();
    proxy_ = std::make_unique<Proxy>(server_.url());
  }
  EngineOptions quick() {
    EngineOptions options;
    // Short enough to keep the stalling case quick; an answer delayed by 2500 ms overruns it
    // clearly.
    options.client.stall_timeout = std::chrono::seconds(1);
    return options;
  }
  std::unique_ptr<Proxy> proxy_;
};

TEST_F(BadServerScenario, FailuresAreReportedInPlainWordsAndTheNextSyncRecovers) {
  Device brimla(quick());
  const auto a = brimla.add("a");
  // Connects before any hook is installed, so discovery succeeds and the failures below hit only
  // the syncs.
  brimla.connect(server_, collection_, proxy_->url());

  struct Case {
    const char* name;
    std::function<std::optional<HttpAnswer>(const HttpRequest&)> intercept;
    std::string error;
  };
  // The cases run in turn on one device, with quest a still waiting to be uploaded throughout. A
  // case that fails at PUT therefore depends on the earlier cases having left that upload pending.
  const std::vector<Case> cases = {
      {"500", [](const HttpRequest&) { return std::optional(HttpAnswer{500, ""}); }, "The server failed (HTTP 500)."},
      {"stalls on upload",
       [](const HttpRequest& r) {
         // The delay is longer than the 1 s stall timeout, so the client gives up before the 201
         // arrives. The proxy makes up this answer and forwards nothing, so the server has not
         // stored the item.
         return r.method == "PUT" ? std::optional(HttpAnswer{201, "", {}, std::chrono::milliseconds(2500)}) : std::nullopt;
       },
       "The server stopped answering."},
      {"malformed XML",
       [](const HttpRequest& r) {
         // The status is right for a REPORT but the body stops inside a tag, so the failure comes
         // from parsing and not from HTTP.
         return r.method == "REPORT" ? std::optional(HttpAnswer{207, "<multistatus xmlns=\"DAV:\"><resp"}) : std::nullopt;
       },
       "The server's answer could not be read (not well-formed XML)."},
      {"a password changed on the server", [](const HttpRequest&) { return std::optional(HttpAnswer{401, ""}); },
       "The server refused the user name or password."},
      {"412 storm",
       [](const HttpRequest& r) { return r.method == "PUT" ? std::optional(HttpAnswer{412, ""}) : std::nullopt; },
       "The server kept refusing changes to 1 item; the next sync tries again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proxy_->intercept(c.intercept);
    const auto failed = brimla.engine().sync();
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(brimla.engine().status().last_error, c.error);
    // A failed sync must also clear the running flag, or the engine would look busy from then on.
    EXPECT_FALSE(brimla.engine().status().running);
  }
  // An empty hook makes the proxy forward everything again.
  proxy_->intercept(nullptr);
  brimla.sync();
  EXPECT_EQ(brimla.engine().status().last_error, std::nullopt);
  const auto tasks = phone_->tasks();
  ASSERT_EQ(tasks.size(), 1u) << "no duplicate after the failed attempts";
  EXPECT_EQ(tasks.begin()->first, a);
}

// With a pool of one connection, a sync waiting for the server leaves it free:
// the quest commands answer meanwhile (were it held, they would fail after 5 s).
TEST_F(BadServerScenario, ASyncWaitingForTheServerHoldsNoConnection) {
  Device brimla({}, db::PoolOptions{.max_connections = 1, .acquire_timeout = std::chrono::seconds(5)});
  brimla.add("a");
  brimla.connect(server_, collection_, proxy_->url());
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> held;  // methods of the requests that waited
  // Nothing passes at first, so the very first request is held. The mutex guards both `passes` and
  // `held`, which the proxy's threads and the test thread share.
  std::function<bool(const std::string&)> passes = [](const std::string&) { return false; };
  // A request waits until `passes` lets it (30 s at most), then goes on to the server.
  proxy_->intercept([&](const HttpRequest& request) -> std::optional<HttpAnswer> {
    std::unique_lock lock(mutex);
    if (passes(request.method)) return std::nullopt;
    held.push_back(request.method);
    changed.notify_all();
    // Waiting releases the mutex, so the test thread can look at `held` and replace `passes` while
    // this request is parked.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return passes(request.method); });
    return std::nullopt;
  });
  auto held_one = [&](const std::function<bool(const std::string&)>& which) {
    std::unique_lock lock(mutex);
    // `held` is never emptied, so the upload stage has to look for a PUT; accepting any method
    // would match the request from the first stage.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return std::ranges::any_of(held, which); });
  };
  auto sync = std::async(std::launch::async, [&] { return brimla.engine().sync(); });

  // Its first request comes before it reads the quests, its uploads after.
  struct Stage {
    const char* name;
    std::function<bool(const std::string&)> held, passes_after;
  };
  // In the first stage any held request will do, and afterwards everything but PUT passes, so the
  // sync runs on until its upload is caught. The second stage waits for that PUT and then lets
  // everything through.
  const Stage stages[] = {
      {"first request", [](const std::string&) { return true; }, [](const std::string& m) { return m != "PUT"; }},
      {"upload", [](const std::string& m) { return m == "PUT"; }, [](const std::string&) { return true; }},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    ASSERT_TRUE(held_one(stage.held));
    const auto list = brimla.call("get_quests", {{"props", {{"filter", "all"}}}});
    EXPECT_TRUE(list.is_array() && !list.empty());
    brimla.add(std::string("written while the sync waits for its ") + stage.name);
    // `passes` changes under the mutex, so a request cannot test the old rule and then miss the
    // notification before it starts to wait.
    std::lock_guard lock(mutex);
    passes = stage.passes_after;
    changed.notify_all();
  }
  EXPECT_TRUE(sync.get().ok) << brimla.engine().status().last_error.value_or("");
  // The hook refers to locals of this test, while the proxy belongs to the fixture and outlives
  // them.
  proxy_->intercept(nullptr);
}

TEST_F(BadServerScenario, A412StormEndsAfterBoundedRetries) {
  Device brimla(quick());
  const auto a = brimla.add("a");
  brimla.connect(server_, collection_, proxy_->url());
  // Uploads a first, so that the refused PUTs below are updates of an item the server already
  // holds.
  brimla.sync();
  brimla.rename(a, "renamed");
  // Atomic because the hook runs on the proxy's connection threads.
  std::atomic<int> puts = 0;
  proxy_->intercept([&](const HttpRequest& r) {
    if (r.method != "PUT") return std::optional<HttpAnswer>();
    ++puts;
    return std::optional(HttpAnswer{412, ""});
  });
  EXPECT_FALSE(brimla.engine().sync().ok);
  // Three attempts in all: the first PUT and two retries. The request limit below also bounds
  // whatever the engine asks between the attempts.
  EXPECT_EQ(puts.load(), 3);
  EXPECT_LE(brimla.engine().status().requests, 7u);
  proxy_->intercept(nullptr);
  brimla.sync();
  EXPECT_EQ(phone_->tasks().at(a)["summary"], "renamed");
}

TEST_F(BadServerScenario, AnItemThatCannotBeReadIsSkippedAndLeftOnTheServer) {
  Device brimla(quick());
  brimla.connect(server_, collection_, proxy_->url());
  phone_->call({{"op", "create"}, {"uid", "readable"}, {"summary", "fine"}});
  phone_->call({{"op", "create"}, {"uid", "mangled"}, {"summary", "to be mangled"}});
  // Changes only the answers on their way to the device; the server's copy stays intact, which the
  // phone confirms below. The loop ends because the replacement does not contain the text searched
  // for.
  proxy_->rewrite([](const HttpRequest&, std::string& body) {
    const std::string from = "SUMMARY:to be mangled";
    for (auto at = body.find(from); at != std::string::npos; at = body.find(from))
      body.replace(at, from.size(), "COMPLETED:not-a-time");
  });
  brimla.sync();
  EXPECT_EQ(brimla.engine().status().counts.skipped, 1u);
  auto quests = brimla.quests();
  EXPECT_TRUE(quests.contains("readable"));
  EXPECT_FALSE(quests.contains("mangled"));
  EXPECT_TRUE(phone_->tasks().contains("mangled"));
  // Once it reads again, it arrives.
  proxy_->rewrite(nullptr);
  // Changes the item on the server, so the next sync sees a new version and fetches it again.
  phone_->call({{"op", "update"}, {"uid", "mangled"}, {"summary", "readable now"}});
  brimla.sync();
  EXPECT_EQ(brimla.quests().at("mangled").title, "readable now");
}

TEST_F(BadServerScenario, AnOversizedAnswerIsRefused) {
  // The summaries alone come to 20 × 200 = 4000 characters. The other lines of 20 tasks push the
  // full answer past the 4096-byte limit set below.
  for (int i = 0; i < 20; ++i)
    phone_->call({{"op", "create"}, {"uid", "t" + std::to_string(i)}, {"summary", std::string(200, 'x')}});
  EngineOptions small = quick();
  small.client.max_response = 4096;
  Device brimla(small);
  // Connecting works under the same limit, so the refusal comes from the sync's larger answer.
  brimla.connect(server_, collection_);
  EXPECT_FALSE(brimla.engine().sync().ok);
  EXPECT_EQ(brimla.engine().status().last_error, "The server's answer was too large.");
  // A refused answer must not leave part of its tasks behind.
  EXPECT_TRUE(brimla.quests().empty());
}

}  // namespace
}  // namespace brimla::sync
