#pragma once
// Callback channels: the host queues ordered events on a channel; the page
// collects them with the channel-fetch command ("plugin:__channel__|fetch",
// args {"id": <channel id>, "after": <last index seen, or absent>}), which answers
// {"events": [{"index": n, "message": <event>}...], "closed": bool}.
// A page passes a channel to a command as the text "__CHANNEL__:<id>".

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "host/bridge.h"

namespace brimla::host {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class Channel {
 public:
  explicit Channel(std::uint64_t id) : id_(id) {}
  std::uint64_t id() const { return id_; }

  // Queues `message` under the next index (0, 1, ...). Ignored once closed. Any thread.
  void send(Json message);
  // Marks the end of the channel: the page's end learns it after the last event. Any thread.
  void close();

 private:
  friend class ChannelRegistry;
  struct Waiter;
  struct Event {
    std::uint64_t index;
    Json message;
  };
  // Drops events up to `after`, then answers with the rest (null when nothing is
  // queued and the channel is open). Caller holds mutex_.
  std::optional<Json> take_locked(std::optional<std::uint64_t> after);
  void wake();

  const std::uint64_t id_;
  std::mutex mutex_;
  std::deque<Event> queue_;
  std::uint64_t next_ = 0;
  bool closed_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

class ChannelRegistry {
 public:
  // `timers`: where a fetch waits for its first event (never the UI thread);
  // `wait`: how long a fetch with nothing queued waits before answering empty.
  explicit ChannelRegistry(asio::any_io_executor timers, std::chrono::milliseconds wait = std::chrono::milliseconds(400));

  // The channel named by `reference` ("__CHANNEL__:<id>"), made on first use;
  // null when `reference` names no channel. Any thread.
  std::shared_ptr<Channel> resolve(const Json& reference);

  // Answers a fetch through `reply`: at once when events are queued or the
  // channel is closed, else on the first event or after the wait. Any thread.
  void fetch(std::uint64_t id, std::optional<std::uint64_t> after, Reply reply);

  // Channels currently held.
  std::size_t size() const;

 private:
  std::shared_ptr<Channel> get_or_make(std::uint64_t id);
  void forget_if_finished(const std::shared_ptr<Channel>& channel);

  asio::any_io_executor timers_;
  std::chrono::milliseconds wait_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Channel>> channels_;
};

// The plugin of group "__channel__" that serves "fetch" from `registry`.
std::shared_ptr<Plugin> make_channel_plugin(std::shared_ptr<ChannelRegistry> registry);

}  // namespace brimla::host
