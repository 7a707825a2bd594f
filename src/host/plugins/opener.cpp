/*
 * Passes page requests to the desktop through SystemHandler after checking them here. handle knows
 * two commands: open_url needs a url that the scope allows, and reveal_item_in_dir needs absolute
 * paths that exist. Both reply before handle returns, with null on success or an error text.
 */
#include "host/plugins/opener.h"

#include <filesystem>

namespace brimla::host {

namespace {

Outcome failure(std::string text) { return std::unexpected(std::move(text)); }

class OpenerPlugin final : public Plugin {
 public:
  OpenerPlugin(UrlScope scope, std::shared_ptr<SystemHandler> system)
      : scope_(std::move(scope)), system_(std::move(system)) {}
  std::string_view group() const override { return "opener"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    const Json& args = request.args;
    if (name == "open_url") {
      auto url = args.find("url");
      if (url == args.end() || !url->is_string()) {
        reply(failure("invalid args `url` for command `open_url`: expected a string"));
        return true;
      }
      const std::string text = url->get<std::string>();
      // The string tested here is the same one handed to open_uri, so the scope's answer applies
      // to exactly what is opened.
      if (!scope_.allows(text)) {
        reply(failure("Not allowed to open url " + text));
        return true;
      }
      auto opened = system_->open_uri(text);
      reply(opened ? Outcome(Json()) : failure(opened.error()));
      return true;
    }
    if (name == "reveal_item_in_dir") {
      // Takes "path", "paths" or both, with "path" first. Entries that are not strings are
      // skipped: {"paths": [1, "/a"]} leaves just "/a".
      std::vector<std::string> paths;
      if (auto p = args.find("path"); p != args.end() && p->is_string()) paths.push_back(p->get<std::string>());
      if (auto p = args.find("paths"); p != args.end() && p->is_array())
        for (const Json& each : *p)
          if (each.is_string()) paths.push_back(each.get<std::string>());
      if (paths.empty()) {
        reply(failure("invalid args `path` for command `reveal_item_in_dir`: expected a path"));
        return true;
      }
      // A pass of its own before anything is shown, so one bad path refuses the whole request.
      // With the error_code overload a failed lookup counts as not existing instead of throwing.
      for (const std::string& path : paths) {
        std::error_code error;
        if (!std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, error)) {
          reply(failure("Path does not exist or is not absolute: " + path));
          return true;
        }
      }
      // Stops at the first failure; items revealed before it stay shown.
      for (const std::string& path : paths)
        if (auto shown = system_->reveal(path); !shown) {
          reply(failure(shown.error()));
          return true;
        }
      reply(Json());
      return true;
    }
    return false;
  }

 private:
  UrlScope scope_;
  std::shared_ptr<SystemHandler> system_;
};

}  // namespace

std::shared_ptr<Plugin> make_opener_plugin(UrlScope scope, std::shared_ptr<SystemHandler> system) {
  return std::make_shared<OpenerPlugin>(std::move(scope), std::move(system));
}

}  // namespace brimla::host
