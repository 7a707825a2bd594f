/*
 * Drives the sync commands through a real dispatcher, database and Radicale server, following one
 * account from idle to stopped. The fixture puts the sync service into the managed state and wraps
 * the plain dispatcher, so quest commands and sync commands go down the same path. The call helper
 * sends one command, waits for its reply and keeps a copy, which lets the end of the test search
 * the replies for the password.
 */
#include "sync/bridge_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/catalogue.h"
#include "sync/device.h"
#include "sync/radicale.h"

namespace brimla::sync {
namespace {

using testing_support::Phone;
using testing_support::Radicale;

class SyncBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before start_sync so that no session bus, and thus no keyring on it, can be reached; the
    // later check of passwordInMemory depends on this.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);  // the password stays in memory
    auto pool = db::setup_db(dir_.path(), "com.brimla.app");
    ASSERT_TRUE(pool) << pool.error().text();
    state_->manage(DbConnection{*pool});
    ScheduleOptions schedule;
    schedule.after_write = std::chrono::milliseconds(50);
    state_->manage(start_sync(*pool, dir_ / "com.brimla.app", "com.brimla.test", [this] { ++changed_; }, schedule));
    dispatch_ = with_sync(commands::make_dispatcher(tasks_.get_executor(), state_), state_);
  }
  // Waits for commands still running on the pool before the members they use are destroyed.
  void TearDown() override { tasks_.join(); }

  host::Outcome call(const std::string& command, host::Json args = host::Json::object()) {
    std::promise<host::Outcome> promise;
    auto answer = promise.get_future();
    EXPECT_TRUE(dispatch_(command, std::move(args), [&](host::Outcome outcome) { promise.set_value(std::move(outcome)); }));
    auto outcome = answer.get();
    // Errors are kept as well as results, since a refused login could also echo the password.
    answers_ += outcome ? outcome->dump() : outcome.error();
    return outcome;
  }

  // Declared first and so destroyed last, after the state and the dispatcher that work on the
  // database in it.
  brimla::testing::TempDir dir_;
  asio::thread_pool tasks_{2};
  std::shared_ptr<host::ManagedState> state_ = std::make_shared<host::ManagedState>();
  host::Dispatcher dispatch_;
  std::atomic<int> changed_ = 0;
  std::string answers_;
};

TEST_F(SyncBridge, ConnectUseSyncAndStopThroughTheCommands) {
  Radicale server;
  auto idle = call("sync_status");
  ASSERT_TRUE(idle);
  EXPECT_FALSE((*idle)["configured"].get<bool>());
  EXPECT_TRUE((*idle)["lastSyncedAt"].is_null());
  std::vector<std::string> keys;
  for (auto& [key, value] : idle->items()) keys.push_back(key);
  std::vector<std::string> declared;
  for (const auto& field : catalogue::kSyncStatusFields) declared.emplace_back(field.name);
  // The vectors compare in order, so the reply must have exactly the catalogue's fields in the
  // catalogue's order.
  EXPECT_EQ(keys, declared);

  auto incomplete = call("sync_connect", {{"props", {{"url", server.url()}, {"username", "anna"}}}});
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error(), "invalid args `props` for command `sync_connect`: missing field `password`");
  auto refused = call("sync_connect", {{"props", {{"url", server.url()}, {"username", "anna"}, {"password", "nope"}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The server refused the user name or password.");
  auto insecure = call("sync_connect", {{"props", {{"url", "http://dav.example/"}, {"username", "a"}, {"password", "b"}}}});
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error(), "Use an https:// address; plain http:// is allowed only for a server on this computer.");

  const std::string existing = server.make_collection("Existing tasks");
  auto found = call("sync_connect", {{"props", {{"url", server.url()}, {"username", "anna"}, {"password", "secret"}}}});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0]["url"], existing);
  EXPECT_EQ((*found)[0]["name"], "Existing tasks");

  // Added before any collection is in use, so syncing has to upload a quest that already existed.
  auto quest = call("add_quest", {{"props", {{"title", "before the account"}}}});
  ASSERT_TRUE(quest);
  // Asks for a fresh collection although one was found, so the name in the reply is not that of
  // the existing one.
  auto used = call("sync_use", {{"props", {{"collection", "new"}}}});
  ASSERT_TRUE(used) << used.error();
  EXPECT_TRUE((*used)["configured"].get<bool>());
  EXPECT_EQ((*used)["collectionName"], "Brimla");
  EXPECT_TRUE((*used)["passwordInMemory"].get<bool>());
  const std::string collection = (*used)["collection"].get<std::string>();

  auto synced = call("sync_now");
  ASSERT_TRUE(synced);
  EXPECT_EQ((*synced)["lastError"], nullptr);
  EXPECT_TRUE((*synced)["lastSyncedAt"].is_string());
  Phone phone(server, collection);
  EXPECT_TRUE(phone.tasks().contains((*quest)["id"].get<std::string>()));

  phone.call({{"op", "create"}, {"uid", "from-phone"}, {"summary", "from the phone"}});
  auto again = call("sync_now");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["downloaded"], 1);
  // A lower bound, since the callback may also have run for earlier changes.
  EXPECT_GE(changed_.load(), 1) << "the page hears that quests changed";
  auto read = call("get_quest", {{"id", "from-phone"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["title"], "from the phone");

  auto stopped = call("sync_stop");
  ASSERT_TRUE(stopped);
  EXPECT_FALSE((*stopped)["configured"].get<bool>());
  EXPECT_TRUE(call("get_quest", {{"id", "from-phone"}})) << "the quests stay";
  EXPECT_EQ(answers_.find("secret"), std::string::npos) << "no answer carries the password";
}

}  // namespace
}  // namespace brimla::sync
