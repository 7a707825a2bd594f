#pragma once
// Group "event": a host-side event bus. Pages listen with a channel and receive
// {"event", "id", "payload"} for every matching emit.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/bridge.h"
#include "host/channels.h"

namespace brimla::host {

class EventBus {
 public:
  // Registers `channel` for `event`; `target` limits it to emits aimed at that
  // label (nullopt: any). Returns the listener id. Any thread.
  std::uint32_t listen(std::string event, std::optional<std::string> target, std::shared_ptr<Channel> channel);
  // Removes a listener; false when there was none. Any thread.
  bool unlisten(std::string_view event, std::uint32_t id);
  // Delivers `payload` to the listeners of `event` (`target`: only listeners with
  // no target or that target). Returns how many received it. Any thread.
  std::size_t emit(std::string_view event, const Json& payload, std::optional<std::string_view> target = {});

 private:
  struct Listener {
    std::string event;
    std::optional<std::string> target;
    std::shared_ptr<Channel> channel;
  };
  std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, Listener> listeners_;
};

// Event names: non-empty, letters, digits, "-", "/", ":" and "_" only.
bool valid_event_name(std::string_view name);

std::shared_ptr<Plugin> make_event_plugin(std::shared_ptr<EventBus> bus, std::shared_ptr<ChannelRegistry> channels);

}  // namespace brimla::host
