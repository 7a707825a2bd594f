#include "host/bridge.h"

#include "host/nesting.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace brimla::host {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";

Outcome refusal(std::string message) { return std::unexpected(std::move(message)); }

// `reply` for one call, passed on at most once however often it is called.
Reply once(Reply reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, reply = std::move(reply)](Outcome outcome) {
    if (!answered->exchange(true)) reply(std::move(outcome));
  };
}

}  // namespace

Bridge::Bridge(std::vector<std::string> own_origins, std::shared_ptr<const Permissions> permissions)
    : own_origins_(std::move(own_origins)), permissions_(std::move(permissions)) {}

void Bridge::add_plugin(std::shared_ptr<Plugin> plugin) {
  std::string group(plugin->group());
  plugins_[std::move(group)] = std::move(plugin);
}

void Bridge::set_dispatcher(Dispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }

void Bridge::add_origin(std::string origin) { own_origins_.push_back(std::move(origin)); }

bool Bridge::is_local(std::string_view origin) const {
  return std::ranges::find(own_origins_, origin) != own_origins_.end();
}

void Bridge::invoke(Request request, Reply reply) const {
  // A page must never make the host throw (the window calls this from a C
  // callback), and every call is answered exactly once.
  Reply answer = once(std::move(reply));
  auto route = [this](Request& request, const Reply& reply) {
    const bool local = is_local(request.origin);
    const std::string& id = request.command;

    if (id.starts_with(kPluginPrefix)) {
      std::string_view rest = std::string_view(id).substr(kPluginPrefix.size());
      const auto bar = rest.find('|');
      const std::string_view group = rest.substr(0, bar);
      const std::string_view name = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);

      // Channel fetches carry no command of their own; only local pages hold channels.
      const bool allowed = (id == kChannelFetchCommand && local) ||
                           (permissions_ && permissions_->allows(id, request.window_label, local));
      if (!allowed) return reply(refusal("Command " + id + " not allowed by ACL"));

      auto plugin = plugins_.find(group);
      const std::string name_text(name);
      if (plugin == plugins_.end() || !plugin->second->handle(name, request, reply))
        return reply(refusal("Command " + name_text + " not found"));
      return;
    }

    // Application commands carry no permissions of their own, so the origin is
    // their only gate: a page from anywhere else must not reach the quests.
    if (!local) return reply(refusal("Command " + id + " not allowed by ACL"));
    if (!dispatcher_ || !dispatcher_(id, std::move(request.args), reply))
      return reply(refusal("Command " + id + " not found"));
  };
  std::string id;
  try {
    id = request.command;
    // Before anything copies or walks the arguments.
    if (!nesting_within(request.args))
      return answer(refusal("invalid args for command " + id + ": nested deeper than " +
                            std::to_string(kMaxNesting) + " levels"));
    route(request, answer);
  } catch (const std::exception& error) {
    answer(refusal("Command " + id + " failed: " + error.what()));
  } catch (...) {
    answer(refusal("Command " + id + " failed"));
  }
}

}  // namespace brimla::host
