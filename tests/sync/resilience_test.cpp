// A sync killed in the middle, and random changes on two Brimla instances and
// the phone that must converge.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "sync/device.h"
#include "sync/radicale.h"

extern char** environ;

namespace brimla::sync {
namespace {

using testing_support::Device;
using testing_support::Phone;
using testing_support::Radicale;
using testing_support::Tree;
using testing_support::tree_of;

// Counts the stored .ics files while the server may be changing the directory. The error_code
// overloads keep a vanished entry from throwing; an error ends the walk early with a lower count,
// which a polling caller makes good on its next try. Paths with "/.Radicale" are the server's own
// files and do not count as items.
std::size_t items_on_server(const Radicale& server) {
  std::size_t count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(server.storage(), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->path().extension() == ".ics" && it->path().string().find("/.Radicale") == std::string::npos) ++count;
  return count;
}

// Starts a sync of `device` in another process; SIGKILL once `ready` says so
// (or when it ends by itself). Returns whether it was killed.
bool kill_sync_when(const Device& device, const Radicale& server, const std::function<bool()>& ready) {
  const std::string probe = BRIMLA_SYNC_PROBE;
  const std::string dir = device.dir().string();
  // All strings are stored before any pointer is taken. A vector that grew in between would move
  // them and leave envp dangling.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  // The password goes through the environment; the arguments carry only the device's directory.
  environment.push_back("BRIMLA_PROBE_PASSWORD=" + server.password());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    ADD_FAILURE() << "cannot start the probe";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A sync that finishes before `ready` holds gives false, so the caller's EXPECT_TRUE shows
    // that the kill came too late to test anything.
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (ready()) {
      // SIGKILL cannot be caught, so the probe gets no chance to tidy up. The wait makes sure that
      // it is gone before the test opens the same databases again.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return true;
    }
    // The pause is short because the kill has to land while the sync is still under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ADD_FAILURE() << "the probe neither ended nor reached the moment";
  return false;
}

// Every uid on the server once, and the same tree as brimla.sqlite.
void expect_whole(Device& device, Phone& phone) {
  // Reads the raw list, because Phone::tasks() keys by uid and would hide a duplicate.
  auto list = phone.call({{"op", "list"}});
  std::set<std::string> uids;
  for (const auto& task : list) EXPECT_TRUE(uids.insert(task["uid"].get<std::string>()).second) << "duplicate " << task["uid"];
  EXPECT_EQ(device.tree(), tree_of(phone));
}

TEST(SyncKilled, NoDuplicateAndNothingLostAfterAKillInTheMiddle) {
  Radicale server;
  const std::string collection = server.make_collection("Tasks");
  Phone phone(server, collection);
  Device brimla;
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) {
    // Makes 20 chains of three: quest 0 is at the top, 1 lies under 0, 2 under 1, and 3 starts the
    // next chain. An upload cut off anywhere can therefore split a parent from its child.
    const std::string parent = ids.empty() || i % 3 == 0 ? std::string() : ids[static_cast<std::size_t>(i) - 1];
    ids.push_back(brimla.add("quest " + std::to_string(i), parent.empty() ? std::nullopt : std::optional(parent)));
  }
  brimla.connect(server, collection);
  // Taken before the first sync, so the later comparison shows whether the uploads and kills
  // altered anything locally.
  const Tree before = brimla.tree();

  // First upload, killed part way; then again, killed later; then to its end.
  for (const std::size_t at : {std::size_t{5}, std::size_t{40}}) {
    SCOPED_TRACE(at);
    // The count covers everything stored so far, not just this run. The second sync finds at least
    // 5 items and is killed at 40 or more, which aims to leave some of the 60 for the undisturbed
    // sync below.
    EXPECT_TRUE(kill_sync_when(brimla, server, [&] { return items_on_server(server) >= at; }));
  }
  brimla.sync();
  EXPECT_EQ(brimla.tree(), before) << "nothing changed here";
  expect_whole(brimla, phone);

  // Changes on both sides; the sync that merges them is killed as soon as it writes.
  for (int i = 0; i < 10; ++i) phone.call({{"op", "update"}, {"uid", ids[static_cast<std::size_t>(i)]}, {"summary", "phone " + std::to_string(i)}});
  // The phone changed quests 0 to 9, and here 10 to 19 are renamed and 30 is removed. The sets do
  // not overlap, so the expected titles do not depend on which side wins a conflict.
  for (int i = 10; i < 20; ++i) brimla.rename(ids[static_cast<std::size_t>(i)], "brimla " + std::to_string(i));
  brimla.remove(ids[30]);
  // The time must be read before the probe starts, or its first write could be missed. This
  // overload throws if the write-ahead log does not exist; the connect and sync above have to have
  // left one.
  const auto stamp = std::filesystem::last_write_time(brimla.dir() / "com.brimla.app" / "sync.sqlite-wal");
  EXPECT_TRUE(kill_sync_when(brimla, server, [&] {
    std::error_code ignored;
    // If the file has gone, this overload returns the minimum time. That differs from `stamp` too,
    // so it also ends the wait.
    return std::filesystem::last_write_time(brimla.dir() / "com.brimla.app" / "sync.sqlite-wal", ignored) != stamp;
  }));
  brimla.sync();
  expect_whole(brimla, phone);
  const auto tree = brimla.tree();
  EXPECT_EQ(tree.at(ids[0]).title, "phone 0");
  EXPECT_EQ(tree.at(ids[15]).title, "brimla 15");
  EXPECT_FALSE(tree.contains(ids[30]));
  // One more sync with no changes in between must move nothing. Both counts are unsigned, so a sum
  // of 0 means that neither direction had work left.
  brimla.sync();
  EXPECT_EQ(brimla.engine().status().counts.uploaded + brimla.engine().status().counts.downloaded, 0u);
}

// Random changes by two Brimla instances and the phone, synced in random
// orders; after a final round all three hold the same tree.
TEST(SyncConvergence, TwoInstancesAndAPhoneAgree) {
  const char* rounds_text = std::getenv("BRIMLA_SYNC_ROUNDS");
  // atoi turns text that is no number into 0. Then no round runs, and the check for a tree that is
  // not empty at the end fails.
  const int rounds = rounds_text ? std::atoi(rounds_text) : 12;
  const char* seed_text = std::getenv("BRIMLA_SYNC_SEED");
  const unsigned seed = seed_text ? static_cast<unsigned>(std::atoi(seed_text)) : std::random_device{}();
  // Puts the seed into every failure message, so that a failing run's random numbers can be drawn
  // again.
  SCOPED_TRACE("BRIMLA_SYNC_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // Gives an index from 0 to size - 1. The size must not be 0, as the remainder would be
  // undefined, so callers check for empty lists first.
  const auto pick = [&](std::size_t size) { return static_cast<std::size_t>(random() % size); };

  Radicale server;
  const std::string collection = server.make_collection("Tasks");
  Phone phone(server, collection);
  Device first, second;
  first.connect(server, collection);
  second.connect(server, collection);
  std::vector<Device*> devices = {&first, &second};
  // Shared by both kinds of actor, so no title comes twice. The phone also uses its titles as
  // uids, where a repeat would clash with an existing task.
  int made = 0;

  const auto act_brimla = [&](Device& device) {
    auto tree = device.tree();
    std::vector<std::string> ids;
    for (auto& [id, shape] : tree) ids.push_back(id);
    // With no quests there is nothing to pick from, so the only possible action is adding one at
    // the top.
    const auto op = ids.empty() ? 0 : pick(6);
    const std::string title = "b" + std::to_string(made++);
    switch (op) {
      case 0: device.add(title); break;
      case 1: device.add(title, ids[pick(ids.size())]); break;
      case 2: device.rename(ids[pick(ids.size())], title); break;
      case 3: device.complete(ids[pick(ids.size())], random() % 2 == 0); break;
      case 4: device.remove(ids[pick(ids.size())]); break;
      default: {
        // Reorder the siblings of one quest.
        const auto parent = tree.at(ids[pick(ids.size())]).parent;
        // Holds at least the quest picked above, so reorder() is not given an empty list.
        std::vector<std::string> siblings;
        for (auto& [id, shape] : tree)
          if (shape.parent == parent) siblings.push_back(id);
        std::shuffle(siblings.begin(), siblings.end(), random);
        device.reorder(siblings);
      }
    }
  };
  const auto act_phone = [&] {
    Tree tree = tree_of(phone);
    std::vector<std::string> ids;
    for (auto& [id, shape] : tree) ids.push_back(id);
    const auto op = ids.empty() ? 0 : pick(6);
    const std::string title = "p" + std::to_string(made++);
    // The subtree of `root` as the phone sees it.
    const auto subtree = [&](const std::string& root) {
      // Passes over the tree repeat until one adds nothing, since the map is sorted by uid and not
      // by depth. With p10 under p9 under p3, the first pass from p3 meets p10 too early and adds
      // only p9; the second adds p10, and the third ends the loop.
      std::set<std::string> inside{root};
      for (bool grew = true; grew;) {
        grew = false;
        for (auto& [id, shape] : tree)
          if (shape.parent && inside.contains(*shape.parent) && inside.insert(id).second) grew = true;
      }
      return inside;
    };
    switch (op) {
      case 0: phone.call({{"op", "create"}, {"uid", title}, {"summary", title}}); break;
      case 1: phone.call({{"op", "create"}, {"uid", title}, {"summary", title}, {"parent", ids[pick(ids.size())]}}); break;
      case 2: phone.call({{"op", "update"}, {"uid", ids[pick(ids.size())]}, {"summary", title}}); break;
      case 3: phone.call({{"op", "update"}, {"uid", ids[pick(ids.size())]}, {"complete", random() % 2 == 0}}); break;
      case 4: {
        // Deleted with everything below it, as task apps do.
        for (const auto& id : subtree(ids[pick(ids.size())])) phone.call({{"op", "delete"}, {"uid", id}});
        break;
      }
      default: {
        const std::string moved = ids[pick(ids.size())];
        // Includes the moved task itself. Leaving this set out of the targets keeps a task from
        // going under itself or its own descendant, which would close a loop.
        const auto below = subtree(moved);
        std::vector<std::string> targets;
        for (const auto& id : ids)
          if (!below.contains(id)) targets.push_back(id);
        // About one move in three goes to the top level with an order from 0 to 4. The same branch
        // serves when no target is left, so pick() below is not called with 0.
        if (random() % 3 == 0 || targets.empty()) phone.call({{"op", "update"}, {"uid", moved}, {"parent", nullptr}, {"order", static_cast<int>(pick(5))}});
        else phone.call({{"op", "update"}, {"uid", moved}, {"parent", targets[pick(targets.size())]}});
      }
    }
  };

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The count is drawn once, when the loop starts, so each actor makes 0 to 2 changes per round.
    for (int i = static_cast<int>(pick(3)); i > 0; --i) act_brimla(first);
    for (int i = static_cast<int>(pick(3)); i > 0; --i) act_brimla(second);
    for (int i = static_cast<int>(pick(3)); i > 0; --i) act_phone();
    std::shuffle(devices.begin(), devices.end(), random);
    // Each device skips about one sync in four, so changes can pile up over several rounds before
    // they meet.
    for (Device* device : devices)
      if (random() % 4 != 0) device->sync();
  }
  // A final round: each syncs, then the first again to take what the second sent.
  first.sync();
  second.sync();
  first.sync();
  const Tree phone_tree = tree_of(phone);
  EXPECT_EQ(first.tree(), phone_tree);
  EXPECT_EQ(second.tree(), phone_tree);
  // Three empty trees would also be equal, so this makes sure that the comparison meant something.
  EXPECT_FALSE(phone_tree.empty());
}

}  // namespace
}  // namespace brimla::sync
