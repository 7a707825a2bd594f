/*
 * Carries named events to listening pages through channels held on the host. EventPlugin checks a
 * page's arguments and turns them into calls on EventBus, whose listener table is guarded by one
 * mutex. listen hands out the id that unlisten needs together with the same event name; emit
 * collects the matching channels under the lock and sends after releasing it.
 */
#include "host/plugins/event.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace brimla::host {

std::uint32_t EventBus::listen(std::string event, std::optional<std::string> target, std::shared_ptr<Channel> channel) {
  std::lock_guard lock(mutex_);
  // Taken under the lock, so two threads calling at once get different ids.
  const std::uint32_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(event), std::move(target), std::move(channel)});
  return id;
}

bool EventBus::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = listeners_.find(id);
  // The id alone is not enough: with listener 3 registered for "saved", unlisten("opened", 3)
  // returns false and leaves it in place.
  if (found == listeners_.end() || found->second.event != event) return false;
  found->second.channel->close();
  listeners_.erase(found);
  return true;
}

std::size_t EventBus::emit(std::string_view event, const Json& payload, std::optional<std::string_view> target) {
  // Sending from this copy, outside the lock, lets code reached by send call the bus again without
  // deadlock, as std::mutex is not recursive. The shared_ptr keeps a channel alive even if it is
  // unlistened in between.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<Channel>>> receivers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_) {
      if (l.event != event) continue;
      // A listener is skipped when both sides name a target and the names differ. One for "main"
      // gets an untargeted emit and one aimed at "main", but not one aimed at "settings".
      if (target && l.target && *l.target != *target) continue;
      receivers.emplace_back(id, l.channel);
    }
  }
  for (const auto& [id, channel] : receivers)
    channel->send(Json{{"event", std::string(event)}, {"id", id}, {"payload", payload}});
  return receivers.size();
}

bool valid_event_name(std::string_view name) {
  // The parameter is unsigned char because isalnum is undefined for the negative values a plain
  // char can hold.
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

namespace {

Outcome invalid(std::string_view command, std::string_view what) {
  return std::unexpected("invalid args for command `" + std::string(command) + "`: " + std::string(what));
}

// A target: absent or null (any), a label, or {"kind": "Any"} or {"kind": ..., "label": <label>}.
// The outer optional is empty when the value has none of these shapes.
std::optional<std::optional<std::string>> target_label(const Json& args) {
  using Target = std::optional<std::string>;
  auto t = args.find("target");
  if (t == args.end() || t->is_null()) return Target();
  if (t->is_string()) return Target(t->get<std::string>());
  if (!t->is_object()) return std::nullopt;
  auto kind = t->find("kind");
  if (kind != t->end() && !kind->is_string()) return std::nullopt;
  // Tested before the label, so {"kind": "Any", "label": "main"} means no target.
  if (kind != t->end() && kind->get_ref<const std::string&>() == "Any") return Target();
  auto label = t->find("label");
  // Other kinds are not told apart: the label decides, and an object without one means no target.
  if (label == t->end() || label->is_null()) return Target();
  if (!label->is_string()) return std::nullopt;
  return Target(label->get<std::string>());
}

class EventPlugin final : public Plugin {
 public:
  EventPlugin(std::shared_ptr<EventBus> bus, std::shared_ptr<ChannelRegistry> channels)
      : bus_(std::move(bus)), channels_(std::move(channels)) {}
  std::string_view group() const override { return "event"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    const bool is_known = name == "listen" || name == "unlisten" || name == "emit" || name == "emit_to";
    // Filtering the names here lets run treat whatever is not listen, unlisten or emit_to as emit.
    if (!is_known) return false;
    reply(run(name, request.args));
    return true;
  }

 private:
  // Every argument is type-checked: whatever the page sends, the answer is a value or an error text.
  Outcome run(std::string_view name, const Json& args) {
    if (!args.is_object()) return invalid(name, "expected an object");
    auto event_arg = args.find("event");
    if (event_arg == args.end() || !event_arg->is_string() || !valid_event_name(event_arg->get_ref<const std::string&>()))
      return invalid(name, "event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
    const std::string& event = event_arg->get_ref<const std::string&>();
    if (name == "listen") {
      auto target = target_label(args);
      if (!target) return invalid(name, "`target` must be a label or {kind, label}");
      auto handler = args.find("handler");
      auto channel = handler == args.end() ? nullptr : channels_->resolve(*handler);
      if (!channel) return invalid(name, "`handler` must be a channel");
      return Json(bus_->listen(event, std::move(*target), std::move(channel)));
    }
    if (name == "unlisten") {
      auto id = args.find("eventId");
      // The range is checked in 64 bits before narrowing; otherwise 4294967297 would wrap to 1 and
      // name another listener.
      if (id == args.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return invalid(name, "`eventId` must be a listener id");
      // The result is dropped, so removing a listener that is already gone gets the same null
      // answer.
      bus_->unlisten(event, id->get<std::uint32_t>());
      return Json();
    }
    auto payload = args.find("payload");
    // Both arms are const lvalues, so the payload is bound without a copy; kNull is static to give
    // the missing case an object to refer to.
    const Json& value = payload == args.end() ? kNull : *payload;
    if (name == "emit_to") {
      auto target = target_label(args);
      if (!target) return invalid(name, "`target` must be a label or {kind, label}");
      if (*target) bus_->emit(event, value, **target);
      else bus_->emit(event, value);
    } else {
      bus_->emit(event, value);
    }
    return Json();
  }

  static inline const Json kNull;

 private:
  std::shared_ptr<EventBus> bus_;
  std::shared_ptr<ChannelRegistry> channels_;
};

}  // namespace

std::shared_ptr<Plugin> make_event_plugin(std::shared_ptr<EventBus> bus, std::shared_ptr<ChannelRegistry> channels) {
  return std::make_shared<EventPlugin>(std::move(bus), std::move(channels));
}

}  // namespace brimla::host
