/*
 * Runs merge() on hand-written and random sets of quests and checks the plans it returns. An item
 * holds the last synced state (base) and what exists here and on the server; its plan says what
 * the quest becomes, which action each side needs and under which parent it is stored here. Small
 * builder functions compose these inputs. The table pins down single decisions, while the random
 * test checks what must hold for whole graphs: a result independent of input order, and a stored
 * tree without loops or missing parents.
 */
#include "sync/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sync/support.h"

namespace brimla::sync {
namespace {

using Server = ServerStep;
using Local = LocalStep;

// Later than the times at() gives for the minutes used here (10:01 to 10:59), so a local change of
// unknown time, counted as kNow, beats a server change at 10:59.
const TimePoint kNow = testing_support::utc_instant(2025, 3, 20, 12, 0, 0);
TimePoint at(int minute) { return testing_support::utc_instant(2025, 3, 20, 10, minute, 0); }

// The fixed created_at keeps creation time out of the comparisons: quests from q() differ only in
// title, parent and order.
QuestFields q(std::string title, std::optional<std::string> parent = std::nullopt, std::int64_t order = 0) {
  return {std::move(title), false, std::nullopt, "2025-03-01 09:00:00", std::move(parent), order};
}
QuestFields done(QuestFields fields, std::string when = "2025-03-20 10:30:00") {
  fields.completed = true;
  fields.completed_at = std::move(when);
  return fields;
}

LocalSide local(QuestFields fields, std::optional<TimePoint> changed = std::nullopt) { return {std::move(fields), changed}; }
// Without a `modified` time the server's change loses a conflict. `foreign` reports a change
// outside the quest fields, which alone is enough to bring back a quest deleted here.
RemoteSide remote(QuestFields fields, std::optional<TimePoint> modified = std::nullopt, bool foreign = false) {
  return {std::move(fields), modified, foreign};
}
// No base means never synced, and a missing side means the quest does not exist there. So with a
// base a missing side is a deletion, and without one the quest is new on the other side.
MergeItem item(std::string id, std::optional<QuestFields> base, std::optional<LocalSide> l, std::optional<RemoteSide> r,
               bool detached = false) {
  return {std::move(id), std::move(base), detached, std::move(l), std::move(r)};
}
// Synced and unchanged on both sides.
MergeItem same(std::string id, QuestFields fields) { return item(std::move(id), fields, local(fields), remote(fields)); }

// `result` is the agreed state, empty when the quest is gone. `local_parent` may differ from the
// parent_id in `result`: a detached quest keeps the id there but is stored without a parent.
// `merged` is expected where both sides still have the quest and both changed it since the base,
// even to the same value.
struct Expect {
  std::string id;
  std::optional<QuestFields> result;
  Server server;
  Local local;
  std::optional<std::string> local_parent = std::nullopt;
  bool detached = false;
  bool merged = false;
};

struct Scenario {
  const char* name;
  std::vector<MergeItem> items;
  std::vector<Expect> expect;  // every item, in id order
};

// Fields merge one by one against the base: completed here, renamed and reordered there gives all
// three changes and an update on both sides. If both changed the same field, the later time wins:
// 10:05 here loses to 10:06 there, 10:07 wins, and 10:06 on both goes to the server.
TEST(Merge, TableOfCases) {
  // P is the root, A sits under P and B under A. When B is deleted here but renamed there, it
  // returns together with A and P, so that its parent chain is complete. C, also under A, is
  // unchanged on the server and is still removed.
  const auto P = q("P"), A = q("A", "P"), B = q("B", "A");
  // An unknown parent stays in the result, so the server keeps the link while the quest is stored
  // at the top. Once p arrives the quest moves under it: `detached` keeps the missing local parent
  // from counting as a local change. In the ring x, z, y the smallest id, x, loses its link; w is
  // smaller still but only hangs on the ring, so it keeps its parent.
  const std::vector<Scenario> scenarios = {
      {"nothing changed: nothing to do", {same("a", q("a"))}, {{"a", q("a"), Server::none, Local::none}}},
      {"new here goes up", {item("a", {}, local(q("a")), {})}, {{"a", q("a"), Server::create, Local::none}}},
      {"new there comes down", {item("a", {}, {}, remote(q("a")))}, {{"a", q("a"), Server::none, Local::insert}}},
      {"renamed here", {item("a", q("a"), local(q("a2")), remote(q("a")))}, {{"a", q("a2"), Server::update, Local::none}}},
      {"renamed there", {item("a", q("a"), local(q("a")), remote(q("a2")))}, {{"a", q("a2"), Server::none, Local::update}}},
      {"different fields on both sides merge",
       {item("a", q("a"), local(done(q("a")), at(5)), remote(q("a2", {}, 7), at(1)))},
       {{"a", done(q("a2", {}, 7)), Server::update, Local::update, {}, false, true}}},
      {"same field, the server's change is later",
       {item("a", q("a"), local(q("mine"), at(5)), remote(q("theirs"), at(6)))},
       {{"a", q("theirs"), Server::none, Local::update, {}, false, true}}},
      {"same field, the local change is later",
       {item("a", q("a"), local(q("mine"), at(7)), remote(q("theirs"), at(6)))},
       {{"a", q("mine"), Server::update, Local::none, {}, false, true}}},
      {"same field, a tie goes to the server",
       {item("a", q("a"), local(q("mine"), at(6)), remote(q("theirs"), at(6)))},
       {{"a", q("theirs"), Server::none, Local::update, {}, false, true}}},
      {"same field, unknown local time counts as now",
       {item("a", q("a"), local(q("mine")), remote(q("theirs"), at(59)))},
       {{"a", q("mine"), Server::update, Local::none, {}, false, true}}},
      {"same field, unknown server time loses",
       {item("a", q("a"), local(q("mine"), at(1)), remote(q("theirs")))},
       {{"a", q("mine"), Server::update, Local::none, {}, false, true}}},
      {"both made the same change", {item("a", q("a"), local(done(q("a"))), remote(done(q("a"))))},
       {{"a", done(q("a")), Server::none, Local::none, {}, false, true}}},
      {"completion time counts as part of completion",
       {item("a", done(q("a")), local(done(q("a"), "2025-03-20 11:00:00"), at(9)), remote(done(q("a")), at(2)))},
       {{"a", done(q("a"), "2025-03-20 11:00:00"), Server::update, Local::none}}},
      {"never synced on both sides (an upload cut short): equal, nothing to do",
       {item("a", {}, local(q("a")), remote(q("a")))}, {{"a", q("a"), Server::none, Local::none}}},
      {"deleted here, unchanged there: deleted there", {item("a", q("a"), {}, remote(q("a")))},
       {{"a", {}, Server::remove, Local::none}}},
      {"deleted there, unchanged here: deleted here", {item("a", q("a"), local(q("a")), {})},
       {{"a", {}, Server::none, Local::remove}}},
      {"deleted on both sides", {item("a", q("a"), {}, {})}, {{"a", {}, Server::none, Local::none}}},
      {"deleted here, renamed there: comes back with its deleted ancestors",
       {item("A", A, {}, remote(A)), item("B", B, {}, remote(q("B2", "A"))), item("C", q("C", "A"), {}, remote(q("C", "A"))),
        item("P", P, {}, remote(P))},
       {{"A", A, Server::none, Local::insert, "P"},
        {"B", q("B2", "A"), Server::none, Local::insert, "A"},
        {"C", {}, Server::remove, Local::none},
        {"P", P, Server::none, Local::insert}}},
      {"deleted here, only a description changed there: comes back",
       {item("a", q("a"), {}, remote(q("a"), at(3), true))}, {{"a", q("a"), Server::none, Local::insert}}},
      {"deleted there, completed here: goes back up with its deleted ancestors",
       {item("A", A, local(A), {}), item("B", B, local(done(B)), {}), item("P", P, local(P), {})},
       {{"A", A, Server::create, Local::none, "P"},
        {"B", done(B), Server::create, Local::none, "A"},
        {"P", P, Server::create, Local::none}}},
      {"a sub-quest added here under a quest deleted there brings it back",
       {item("A", {}, local(A), {}), item("P", P, local(P), {})},
       {{"A", A, Server::create, Local::none, "P"}, {"P", P, Server::create, Local::none}}},
      {"a sub-quest added there under a quest deleted here brings it back",
       {item("A", {}, {}, remote(A)), item("P", P, {}, remote(P))},
       {{"A", A, Server::none, Local::insert, "P"}, {"P", P, Server::none, Local::insert}}},
      {"deleted here with its sub-quests: all deleted there",
       {item("A", A, {}, remote(A)), item("B", B, {}, remote(B)), item("P", P, {}, remote(P))},
       {{"A", {}, Server::remove, Local::none}, {"B", {}, Server::remove, Local::none},
        {"P", {}, Server::remove, Local::none}}},
      {"parent deleted there without its sub-quest: the sub-quest stays, top-level",
       {same("A", A), item("P", P, local(P), {})},
       {{"A", A, Server::none, Local::update, {}, true}, {"P", {}, Server::none, Local::remove}}},
      {"unknown parent: top-level until it arrives",
       {item("a", {}, {}, remote(q("a", "ghost")))}, {{"a", q("a", "ghost"), Server::none, Local::insert, {}, true}}},
      {"a stored top-level quest keeps its unknown parent on the server",
       {item("a", q("a", "ghost"), local(q("a2"), at(4)), remote(q("a", "ghost")), true)},
       {{"a", q("a2", "ghost"), Server::update, Local::none, {}, true}}},
      {"the parent arrives",
       {item("a", q("a", "p"), local(q("a")), remote(q("a", "p")), true), item("p", {}, {}, remote(q("p")))},
       {{"a", q("a", "p"), Server::none, Local::update, "p"}, {"p", q("p"), Server::none, Local::insert}}},
      {"moved there under another parent", {same("P", P), same("Q", q("Q")), item("A", A, local(A), remote(q("A", "Q")))},
       {{"A", q("A", "Q"), Server::none, Local::update, "Q"}, {"P", P, Server::none, Local::none},
        {"Q", q("Q"), Server::none, Local::none}}},
      {"a cycle loses the link of its smallest id",
       {item("x", {}, {}, remote(q("x", "z"))), item("y", {}, {}, remote(q("y", "x"))),
        item("z", {}, {}, remote(q("z", "y"))), item("w", {}, {}, remote(q("w", "x")))},
       {{"w", q("w", "x"), Server::none, Local::insert, "x"},
        {"x", q("x", "z"), Server::none, Local::insert, {}, true},
        {"y", q("y", "x"), Server::none, Local::insert, "x"},
        {"z", q("z", "y"), Server::none, Local::insert, "y"}}},
      {"a quest that names itself as parent", {item("s", {}, {}, remote(q("s", "s")))},
       {{"s", q("s", "s"), Server::none, Local::insert, {}, true}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const auto plans = merge(scenario.items, kNow);
    // Asserted first because `expect` is indexed along with the plans. Plans come in id order, not
    // input order: the case that lists P, Q, A expects A, P, Q.
    ASSERT_EQ(plans.size(), scenario.expect.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const auto& plan = plans[i];
      const auto& expect = scenario.expect[i];
      SCOPED_TRACE(expect.id);
      EXPECT_EQ(plan.id, expect.id);
      EXPECT_EQ(plan.result, expect.result);
      EXPECT_EQ(plan.server, expect.server);
      EXPECT_EQ(plan.local, expect.local);
      EXPECT_EQ(plan.local_parent, expect.local_parent);
      EXPECT_EQ(plan.detached, expect.detached);
      EXPECT_EQ(plan.merged, expect.merged);
    }
  }
}

// Any order of the input gives the same plan, and the stored tree never loops.
TEST(Merge, DeterministicAndAcyclicOnRandomGraphs) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<MergeItem> items;
    const int count = 2 + static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      const std::string id(1, static_cast<char>('a' + i));
      std::optional<std::string> parent;
      // About two in three quests get a parent, drawn from one letter more than there are ids.
      // With three quests, a to d are possible: d is unknown, and the others allow self-links and
      // cycles.
      if (random() % 3) parent = std::string(1, static_cast<char>('a' + random() % (count + 1)));
      const auto fields = q(id, parent);
      switch (random() % 4) {
        case 0: items.push_back(item(id, {}, {}, remote(fields))); break;
        case 1: items.push_back(item(id, {}, local(fields), {})); break;
        case 2: items.push_back(item(id, fields, {}, remote(q(id + "!", parent)))); break;
        default: items.push_back(same(id, fields)); break;
      }
    }
    const auto plans = merge(items, kNow);
    std::shuffle(items.begin(), items.end(), random);
    const auto again = merge(items, kNow);
    ASSERT_EQ(plans.size(), again.size());
    std::map<std::string, std::optional<std::string>> parents;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      EXPECT_EQ(plans[i].id, again[i].id);
      EXPECT_EQ(plans[i].local_parent, again[i].local_parent);
      // Deleted quests are left out, so a parent missing from this map is one that is not stored.
      if (plans[i].result) parents[plans[i].id] = plans[i].local_parent;
    }
    for (const auto& [id, parent] : parents) {
      std::optional<std::string> at = parent;
      // Walks up to the root. A path without a loop visits a quest at most once, so more steps
      // than there are quests mean a cycle. contains() comes before the lookup so that a missing
      // parent fails with both ids named instead of an exception.
      for (std::size_t steps = 0; at; ++steps) {
        ASSERT_LE(steps, parents.size()) << "cycle through " << id;
        ASSERT_TRUE(parents.contains(*at)) << id << " stored under a missing " << *at;
        at = parents.at(*at);
      }
    }
  }
}

}  // namespace
}  // namespace brimla::sync
