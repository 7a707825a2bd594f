/*
 * Tests the channels that carry events to the page. A producer resolves a reference text to a
 * channel, sends messages and closes it; the page's side fetches by channel id and passes the last
 * index it has seen, which acknowledges everything up to there. A fetch with nothing to deliver
 * waits for an event or for the registry's time limit. The event bus tests at the end use the same
 * channels as listeners.
 */
#include "host/channels.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <asio/thread_pool.hpp>

#include "host/plugins/event.h"

namespace brimla::host {
namespace {

using namespace std::chrono_literals;

class Channels : public ::testing::Test {
 protected:
  // Must stay above the registry, whose initializer takes this pool's executor.
  asio::thread_pool timers{1};
  // The 200 ms limit is how long an idle fetch is held before it comes back empty, kept short so
  // that the tests stay quick.
  std::shared_ptr<ChannelRegistry> registry = std::make_shared<ChannelRegistry>(timers.get_executor(), 200ms);

  // Blocks until the registry answers. An empty `after` acknowledges nothing, while 0 already
  // acknowledges the first event.
  Json fetch(std::uint64_t id, std::optional<std::uint64_t> after) {
    std::promise<Outcome> done;
    registry->fetch(id, after, [&](Outcome o) { done.set_value(std::move(o)); });
    Outcome outcome = done.get_future().get();
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(Json());
  }

  // Collects a channel the way the page does until it is closed.
  std::vector<Json> drain(std::uint64_t id) {
    std::vector<Json> seen;
    std::optional<std::uint64_t> after;
    for (;;) {
      Json batch = fetch(id, after);
      for (const Json& e : batch["events"]) {
        const auto index = e["index"].get<std::uint64_t>();
        // Indexes start at 0 and go up by one: with 4 as the last one seen, the next must be 5. A
        // gap or a repeat fails here.
        EXPECT_EQ(index, after ? *after + 1 : 0) << "events must arrive in sequence";
        after = index;
        seen.push_back(e["message"]);
      }
      // A closing batch may still carry events, so being closed is not enough to stop. One more
      // fetch acknowledges those last events and returns an empty batch.
      if (batch["closed"].get<bool>() && batch["events"].empty()) return seen;
    }
  }
};

TEST_F(Channels, ResolvesOnlyChannelReferences) {
  EXPECT_NE(registry->resolve("__CHANNEL__:7"), nullptr);
  // Resolving the same reference twice must lead to one channel, or producer and page would not
  // meet.
  EXPECT_EQ(registry->resolve("__CHANNEL__:7"), registry->resolve("__CHANNEL__:7"));
  // The prefix must be followed by digits and nothing else; a missing prefix, a sign, a number
  // instead of a text and null give no channel.
  for (const Json& bad : {Json("__CHANNEL__:"), Json("__CHANNEL__:x1"), Json("__CHANNEL__:1x"), Json("7"), Json(7),
                          Json(), Json("__CHANNEL__:-1")})
    EXPECT_EQ(registry->resolve(bad), nullptr) << bad.dump();
}

TEST_F(Channels, DeliversEveryEventOnceInOrderWhileTheProducerRuns) {
  auto channel = registry->resolve("__CHANNEL__:1");
  std::thread producer([&] {
    for (int i = 0; i < 500; ++i) {
      channel->send(Json{{"event", "Progress"}, {"data", {{"chunkLength", i}}}});
      // Pauses ten times, at 0, 50 and so on up to 450, so that fetches run in between the sends.
      if (i % 50 == 0) std::this_thread::sleep_for(1ms);
    }
    channel->send(Json{{"event", "Finished"}});
    channel->close();
  });
  const auto seen = drain(1);
  producer.join();
  ASSERT_EQ(seen.size(), 501u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i]["data"]["chunkLength"], i);
  EXPECT_EQ(seen.back(), (Json{{"event", "Finished"}}));
  EXPECT_EQ(registry->size(), 0u) << "a drained, closed channel is let go";
  // The registry has dropped the channel by now, but this pointer still keeps the object alive.
  channel->send(Json("late"));  // after close: ignored
}

TEST_F(Channels, AFetchWaitsForTheFirstEventOrAnswersEmptyAfterTheWait) {
  {
    // A wait no run outlasts: only the event can answer this fetch.
    ChannelRegistry patient(timers.get_executor(), std::chrono::hours(1));
    auto channel = patient.resolve("__CHANNEL__:2");
    std::promise<Outcome> waiting;
    patient.fetch(2, std::nullopt, [&](Outcome o) { waiting.set_value(std::move(o)); });
    auto answer = waiting.get_future();
    // Still unanswered after 50 ms, which shows that the fetch is being held rather than answered
    // empty at once.
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    channel->send(Json("first"));
    ASSERT_EQ(answer.wait_for(1min), std::future_status::ready);
    EXPECT_EQ(answer.get().value()["events"][0]["message"], "first");
  }

  // Acknowledged events are not sent again; an idle fetch comes back empty.
  auto channel = registry->resolve("__CHANNEL__:2");
  channel->send(Json("first"));
  // Index 0 is the only event sent and is acknowledged by this call, so nothing is left to deliver
  // and the wait runs out.
  const Json empty = fetch(2, 0);
  EXPECT_TRUE(empty["events"].empty());
  EXPECT_FALSE(empty["closed"].get<bool>());
}

TEST_F(Channels, RepeatsUnacknowledgedEvents) {
  auto channel = registry->resolve("__CHANNEL__:3");
  channel->send(Json(0));
  channel->send(Json(1));
  EXPECT_EQ(fetch(3, std::nullopt)["events"].size(), 2u);
  EXPECT_EQ(fetch(3, std::nullopt)["events"].size(), 2u);  // nothing acknowledged yet
  const Json rest = fetch(3, 0);
  ASSERT_EQ(rest["events"].size(), 1u);
  EXPECT_EQ(rest["events"][0]["index"], 1);
}

TEST_F(Channels, ThePluginChecksItsArguments) {
  auto plugin = make_channel_plugin(registry);
  std::promise<Outcome> done;
  Request request{"brimla://localhost", "main", "plugin:__channel__|fetch", Json{{"id", "x"}}};
  // The result true means only that the command name is known; the bad id is reported through the
  // reply.
  ASSERT_TRUE(plugin->handle("fetch", request, [&](Outcome o) { done.set_value(std::move(o)); }));
  EXPECT_FALSE(done.get_future().get().has_value());
  EXPECT_FALSE(plugin->handle("other", request, [](Outcome) {}));
}

TEST_F(Channels, EventBusDeliversToMatchingListeners) {
  EventBus bus;
  auto any = registry->resolve("__CHANNEL__:10");
  auto main_only = registry->resolve("__CHANNEL__:11");
  const auto first = bus.listen("quests:changed", std::nullopt, any);
  bus.listen("quests:changed", "main", main_only);
  // An emit without a target reaches both listeners, including the one bound to "main".
  EXPECT_EQ(bus.emit("quests:changed", Json{{"n", 1}}), 2u);
  // Only the listener without a target hears this one, since "other" is not "main".
  EXPECT_EQ(bus.emit("quests:changed", Json{{"n", 2}}, "other"), 1u);
  EXPECT_EQ(bus.emit("unheard", Json()), 0u);
  EXPECT_TRUE(bus.unlisten("quests:changed", first));
  EXPECT_FALSE(bus.unlisten("quests:changed", first));
  // The one left is the listener bound to "main". The other channel never gets n = 3, so the drain
  // below finds two events.
  EXPECT_EQ(bus.emit("quests:changed", Json{{"n", 3}}), 1u);

  const auto seen = drain(10);  // unlisten closed it
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (Json{{"event", "quests:changed"}, {"id", first}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(seen[1]["payload"]["n"], 2);

  EXPECT_TRUE(valid_event_name("a-b/c:d_e1"));
  EXPECT_FALSE(valid_event_name(""));
  EXPECT_FALSE(valid_event_name("a b"));
}

}  // namespace
}  // namespace brimla::host
