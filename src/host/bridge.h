#pragma once
// The command bridge: one entry point for every request a page makes, whatever
// carries it (the native window's message handler, or the devhost's HTTP).
// Knows nothing about WebKit or HTTP.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dispatcher.h"

namespace brimla::host {

struct Request {
  std::string origin;        // origin of the calling page, e.g. "brimla://localhost"
  std::string window_label;  // label of the calling window ("main")
  std::string command;       // bare application command, or "plugin:<group>|<name>"
  Json args = Json::object();
};

// A group of host-service or plugin commands ("plugin:<group>|<name>").
class Plugin {
 public:
  virtual ~Plugin() = default;
  // The group as it appears in command ids ("updater", "window", ...).
  virtual std::string_view group() const = 0;
  // Returns false, without calling `reply`, when the group has no command `name`;
  // otherwise calls `reply` exactly once, now or later, from any thread.
  virtual bool handle(std::string_view name, const Request& request, Reply reply) = 0;
};

// Decides whether a plugin command may run for a caller. Read-only after start.
class Permissions {
 public:
  virtual ~Permissions() = default;
  // True when a grant covers `command` (the whole "plugin:..." id) for a page of
  // window `window_label`; `local` tells whether the page is the application's own.
  virtual bool allows(std::string_view command, std::string_view window_label, bool local) const = 0;
};

// The command id through which a page collects the queued events of a channel;
// always let through.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

class Bridge {
 public:
  // `own_origins`: the origins under which the application's documents are served;
  // only pages of these origins count as local.
  Bridge(std::vector<std::string> own_origins, std::shared_ptr<const Permissions> permissions);

  // Registration happens before the first request; not thread-safe against invoke.
  void add_plugin(std::shared_ptr<Plugin> plugin);
  void set_dispatcher(Dispatcher dispatcher);
  void add_origin(std::string origin);

  // Routes one request: nesting limit, permission check, then the plugin group or
  // the dispatcher. Refusals answer through `reply` at once with their message; a
  // handler that throws answers with an error text. `reply` runs exactly once. Any thread.
  void invoke(Request request, Reply reply) const;

  bool is_local(std::string_view origin) const;

 private:
  std::vector<std::string> own_origins_;
  std::shared_ptr<const Permissions> permissions_;
  std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
  Dispatcher dispatcher_;
};

}  // namespace brimla::host
