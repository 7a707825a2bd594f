/*
 * Drives the sync service through its asynchronous calls against a real server. One test follows
 * the life of an account: the first sync after the page's first paint, an upload after a local
 * write, a sync on request, then stop. The other connects with a wrong and a right password and
 * chooses a collection. Results that come through a callback are awaited with a promise, while
 * effects with no callback are polled with a time limit.
 */
#include "sync/service.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "sync/device.h"
#include "sync/radicale.h"

namespace brimla::sync {
namespace {

using testing_support::Device;
using testing_support::Phone;
using testing_support::Radicale;

// Waits (20 s at most) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asks once more after the deadline, so a condition that came true during the last sleep still
  // counts.
  return done();
}

// T cannot be deduced from a lambda, so callers name it. `start` has to deliver its answer exactly
// once: a second set_value would throw, and with none the test would block here without a time
// limit.
template <class T>
T wait_for(const std::function<void(std::function<void(T)>)>& start) {
  std::promise<T> promise;
  auto future = promise.get_future();
  start([&](T value) { promise.set_value(std::move(value)); });
  return future.get();
}

TEST(SyncService, SyncsAfterWritesAndOnRequestAndTellsThePage) {
  Radicale server;
  const std::string collection = server.make_collection("Tasks");
  Phone phone(server, collection);
  Device brimla;
  brimla.connect(server, collection);
  std::atomic<int> events = 0;
  ScheduleOptions quick;
  quick.after_write = std::chrono::milliseconds(50);
  // The engine needs its callback before the service that the callback reports to can exist. The
  // pointer stays null until the service is built, and writes noted before that are dropped. The
  // mutex covers a callback running on another thread while the pointer is set.
  SyncService* hooked = nullptr;
  std::mutex mutex;
  auto engine = brimla.take_engine([&](std::vector<std::string> ids) {
    std::lock_guard lock(mutex);
    if (hooked) hooked->quests_written(ids);
  });
  // Declared after the counter, the mutex and the pointer, so it is destroyed before them and its
  // callbacks do not outlive what they use.
  SyncService service(std::move(engine), brimla.changes(), quick, [&] { ++events; });
  {
    std::lock_guard lock(mutex);
    hooked = &service;
  }

  // After the first paint, what the phone had arrives.
  phone.call({{"op", "create"}, {"uid", "early"}, {"summary", "made before the start"}});
  service.first_paint();
  EXPECT_TRUE(eventually([&] { return brimla.quests().contains("early"); }));
  EXPECT_TRUE(eventually([&] { return events.load() >= 1; }));

  // A write here goes up by itself shortly after.
  const auto id = brimla.add("written here");
  // Nothing asks for a sync here; the write alone has to start one, after the 50 ms set above.
  EXPECT_TRUE(eventually([&] { return phone.tasks().contains(id); }));

  // On request: the answer is the status after that sync.
  phone.call({{"op", "create"}, {"uid", "later"}, {"summary", "from the phone"}});
  const Status status = wait_for<Status>([&](auto done) { service.sync_now(done); });
  EXPECT_TRUE(status.configured);
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_TRUE(status.last_synced_at.has_value());
  // No polling is needed: the callback comes after the sync, so the quest must already be there.
  EXPECT_TRUE(brimla.quests().contains("later"));

  // Stop: the account goes, the quests stay, writes are no longer noted.
  const Status stopped = wait_for<Status>([&](auto done) { service.stop(done); });
  EXPECT_FALSE(stopped.configured);
  EXPECT_EQ(stopped.server_url, "");
  EXPECT_FALSE(brimla.changes()->enabled());
  EXPECT_TRUE(brimla.quests().contains("later"));
  // After a stop, a request must still be answered, or wait_for would hang.
  const Status idle = wait_for<Status>([&](auto done) { service.sync_now(done); });
  EXPECT_FALSE(idle.configured);
}

TEST(SyncService, ConnectAndUseThroughTheService) {
  Radicale server;
  Device brimla;
  SyncService service(brimla.take_engine({}), brimla.changes(), ScheduleOptions{}, {});
  using Found = caldav::Result<std::vector<caldav::Collection>>;
  const Found wrong = wait_for<Found>([&](auto done) { service.connect(server.url(), server.user(), "wrong", done); });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text, "The server refused the user name or password.");
  const Found found = wait_for<Found>([&](auto done) { service.connect(server.url(), server.user(), server.password(), done); });
  ASSERT_TRUE(found) << found.error().text;
  // The login worked, but this server has had no collection made on it.
  EXPECT_TRUE(found->empty());
  using Used = std::expected<Status, std::string>;
  // Connect listed no collections, so this address is not one that can be chosen.
  const Used refused = wait_for<Used>([&](auto done) { service.use("http://127.0.0.1:1/elsewhere/", done); });
  ASSERT_FALSE(refused);
  // The word "new" stands in place of an address and has a collection made, which is then called
  // "Brimla".
  const Used used = wait_for<Used>([&](auto done) { service.use("new", done); });
  ASSERT_TRUE(used) << used.error();
  EXPECT_TRUE(used->configured);
  EXPECT_EQ(used->collection_name, "Brimla");
  EXPECT_TRUE(brimla.changes()->enabled());
}

}  // namespace
}  // namespace brimla::sync
