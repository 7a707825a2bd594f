/*
 * Resolves the permission vocabulary and a capability, both JSON, into tables that lookups then
 * read. Loading first collects the vocabulary's command ids, then runs the capability's
 * "permissions" and "deny" lists through one recursive resolver that fills the command table and
 * the URL scopes. A command that no list mentions has no table entry and is refused. Lookups share
 * one mutex and hand out copies, so callers hold no references into the tables.
 */
#include "host/acl.h"

#include <algorithm>
#include <functional>

#include "host/config.h"

namespace brimla::host {

namespace {

// Permission names spell commands with hyphens: the command open_url is matched by allow-open-url
// and deny-open-url.
std::string permission_suffix(std::string command) {
  std::ranges::replace(command, '_', '-');
  return command;
}

}  // namespace

std::expected<std::shared_ptr<Acl>, std::string> Acl::from_config(std::string_view vocabulary,
                                                                  std::string_view capability) {
  // The constructor is private, which std::make_shared cannot reach.
  std::shared_ptr<Acl> acl(new Acl());
  try {
    const Json vocab = Json::parse(vocabulary);
    const Json cap = Json::parse(capability);
    const Json& groups = vocab.at("groups");
    const Json& sets = vocab.at("sets");

    for (const auto& [name, group] : groups.items())
      for (const Json& command : group.at("commands"))
        acl->known_.insert(group.at("prefix").get<std::string>() + command.get<std::string>());

    // One grant serves the whole capability; each table entry starts as a copy of it.
    Grant grant;
    grant.windows = cap.at("windows").get<std::vector<std::string>>();
    grant.local = cap.value("local", false);

    std::string error;
    // Resolves one permission identifier into commands (or scope) of its group.
    std::function<void(const std::string&, bool, int)> resolve = [&](const std::string& id, bool deny, int depth) {
      // After the first error every further call returns at once, so that error is the one
      // reported.
      if (!error.empty()) return;
      // Top-level identifiers start at depth 0, so eight levels of nesting resolve and a ninth
      // fails. This also ends a set that contains itself.
      if (depth > 8) {
        error = "permission sets nest too deeply at " + id;
        return;
      }
      if (auto set = sets.find(id); set != sets.end()) {
        for (const Json& member : *set) resolve(member.get<std::string>(), deny, depth + 1);
        return;
      }
      // The last colon splits the identifier, so a group name may itself hold colons: a:b:allow-x
      // is allow-x of group a:b.
      const auto colon = id.rfind(':');
      auto group = colon == std::string::npos ? groups.end() : groups.find(id.substr(0, colon));
      if (group == groups.end()) {
        error = "unknown permission " + id;
        return;
      }
      const std::string name = id.substr(colon + 1);
      if (name == "default") {
        // Members of "default" are named relative to their group, so the group and colon are put
        // back before resolving.
        for (const Json& member : group->at("default"))
          resolve(id.substr(0, colon + 1) + member.get<std::string>(), deny, depth + 1);
        return;
      }
      if (auto scopes = group->find("scopes"); scopes != group->end()) {
        if (auto scope = scopes->find(name); scope != scopes->end()) {
          // Assignment replaces: when a group is granted two scope permissions, the later one
          // stands and they are not merged.
          if (!deny)
            acl->scopes_[group.key()] = UrlScope(scope->at("allow").get<std::vector<std::string>>(),
                                                  scope->at("deny").get<std::vector<std::string>>());
          return;
        }
      }
      const bool deny_permission = name.starts_with("deny-");
      if (!deny_permission && !name.starts_with("allow-")) {
        error = "unknown permission " + id;
        return;
      }
      const std::string suffix = name.substr(deny_permission ? 5 : 6);
      const Json& commands = group->at("commands");
      auto command = std::ranges::find_if(commands, [&](const Json& c) {
        return permission_suffix(c.get<std::string>()) == suffix;
      });
      if (command == commands.end()) {
        error = "unknown permission " + id;
        return;
      }
      const std::string full = group->at("prefix").get<std::string>() + command->get<std::string>();
      // An existing entry is kept, so a denied flag already set survives a later allow. Denials
      // only ever switch the flag on, which makes the order of the lists irrelevant.
      Grant& entry = acl->table_.try_emplace(full, grant).first->second;
      if (deny || deny_permission) entry.denied = true;
    };

    for (const Json& id : cap.at("permissions")) resolve(id.get<std::string>(), false, 0);
    for (const Json& id : cap.at("deny")) resolve(id.get<std::string>(), true, 0);
    if (!error.empty()) return std::unexpected(error);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string("malformed permission data: ") + e.what());
  }
  return acl;
}

std::expected<std::shared_ptr<Acl>, std::string> Acl::builtin() {
  return from_config(permissions_text(), capability_text());
}

bool Acl::allows(std::string_view command, std::string_view window_label, bool local) const {
  std::lock_guard lock(mutex_);
  auto entry = table_.find(command);
  if (entry == table_.end()) return false;
  const Grant& grant = entry->second;
  // Denials win over every allow.
  if (grant.denied) return false;
  // A grant marked local serves only the application's own pages; otherwise the window label alone
  // decides.
  if (grant.local && !local) return false;
  return std::ranges::any_of(grant.windows, [&](const std::string& p) { return glob_match(p, window_label); });
}

std::vector<std::string> Acl::allowed_commands() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [command, grant] : table_)
    if (!grant.denied) out.push_back(command);
  return out;
}

std::vector<std::string> Acl::known_commands() const {
  std::lock_guard lock(mutex_);
  return {known_.begin(), known_.end()};
}

UrlScope Acl::scope(std::string_view group) const {
  std::lock_guard lock(mutex_);
  auto found = scopes_.find(group);
  return found == scopes_.end() ? UrlScope{} : found->second;
}

}  // namespace brimla::host
