#include "host/plugins/event.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace brimla::host {

std::uint32_t EventBus::listen(std::string event, std::optional<std::string> target, std::shared_ptr<Channel> channel) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(event), std::move(target), std::move(channel)});
  return id;
}

bool EventBus::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = listeners_.find(id);
  if (found == listeners_.end() || found->second.event != event) return false;
  found->second.channel->close();
  listeners_.erase(found);
  return true;
}

std::size_t EventBus::emit(std::string_view event, const Json& payload, std::optional<std::string_view> target) {
  std::vector<std::pair<std::uint32_t, std::shared_ptr<Channel>>> receivers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_) {
      if (l.event != event) continue;
      if (target && l.target && *l.target != *target) continue;
      receivers.emplace_back(id, l.channel);
    }
  }
  for (const auto& [id, channel] : receivers)
    channel->send(Json{{"event", std::string(event)}, {"id", id}, {"payload", payload}});
  return receivers.size();
}

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

namespace {

Outcome invalid(std::string_view command, std::string_view what) {
  return std::unexpected("invalid args for command `" + std::string(command) + "`: " + std::string(what));
}

// A target is a label or {"kind": ..., "label": ...}; "Any" means no restriction.
std::optional<std::string> target_label(const Json& args) {
  auto t = args.find("target");
  if (t == args.end() || t->is_null()) return std::nullopt;
  if (t->is_string()) return t->get<std::string>();
  if (t->is_object()) {
    if (t->value("kind", std::string()) == "Any") return std::nullopt;
    if (auto label = t->find("label"); label != t->end() && label->is_string()) return label->get<std::string>();
  }
  return std::nullopt;
}

class EventPlugin final : public Plugin {
 public:
  EventPlugin(std::shared_ptr<EventBus> bus, std::shared_ptr<ChannelRegistry> channels)
      : bus_(std::move(bus)), channels_(std::move(channels)) {}
  std::string_view group() const override { return "event"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    const Json& args = request.args;
    const std::string event = args.value("event", std::string());
    const bool is_known = name == "listen" || name == "unlisten" || name == "emit" || name == "emit_to";
    if (!is_known) return false;
    if (!valid_event_name(event)) {
      reply(invalid(name, "event name must include only alphanumeric characters, `-`, `/`, `:` and `_`"));
      return true;
    }
    if (name == "listen") {
      auto channel = channels_->resolve(args.value("handler", Json()));
      if (!channel) {
        reply(invalid(name, "`handler` must be a channel"));
        return true;
      }
      reply(Json(bus_->listen(event, target_label(args), std::move(channel))));
    } else if (name == "unlisten") {
      auto id = args.find("eventId");
      if (id == args.end() || !id->is_number_unsigned()) {
        reply(invalid(name, "`eventId` must be a listener id"));
        return true;
      }
      bus_->unlisten(event, id->get<std::uint32_t>());
      reply(Json());
    } else {
      const Json payload = args.value("payload", Json());
      if (name == "emit_to") {
        auto target = target_label(args);
        if (!target) bus_->emit(event, payload);
        else bus_->emit(event, payload, *target);
      } else {
        bus_->emit(event, payload);
      }
      reply(Json());
    }
    return true;
  }

 private:
  std::shared_ptr<EventBus> bus_;
  std::shared_ptr<ChannelRegistry> channels_;
};

}  // namespace

std::shared_ptr<Plugin> make_event_plugin(std::shared_ptr<EventBus> bus, std::shared_ptr<ChannelRegistry> channels) {
  return std::make_shared<EventPlugin>(std::move(bus), std::move(channels));
}

}  // namespace brimla::host
