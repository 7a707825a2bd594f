#pragma once
// The command permissions: the permission vocabulary and the granted capability
// (data files under config/) resolved into a table of allowed commands.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/bridge.h"
#include "host/scope.h"

namespace brimla::host {

class Acl final : public Permissions {
 public:
  // Resolves `capability` against `vocabulary` (both JSON texts). Fails on
  // malformed data or a permission the vocabulary does not define.
  static std::expected<std::shared_ptr<Acl>, std::string> from_config(std::string_view vocabulary,
                                                                     std::string_view capability);
  // The tables built into this binary.
  static std::expected<std::shared_ptr<Acl>, std::string> builtin();

  bool allows(std::string_view command, std::string_view window_label, bool local) const override;

  // Every command id that the capability allows, sorted.
  std::vector<std::string> allowed_commands() const;

  // Every command id the vocabulary knows, allowed or not, sorted.
  std::vector<std::string> known_commands() const;

  // The scope set by the granted scope permissions of `group` (e.g. "opener").
  UrlScope scope(std::string_view group) const;

 private:
  struct Grant {
    std::vector<std::string> windows;  // label patterns
    bool local = false;
    bool denied = false;
  };
  Acl() = default;

  mutable std::mutex mutex_;
  std::map<std::string, Grant, std::less<>> table_;
  std::set<std::string> known_;
  std::map<std::string, UrlScope, std::less<>> scopes_;
};

}  // namespace brimla::host
