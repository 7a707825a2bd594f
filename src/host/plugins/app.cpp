/*
 * Answers questions about the application from strings fixed when the plugin is built. handle
 * matches the command name and replies before it returns; an unknown name gives false and leaves
 * the reply unused.
 */
#include "host/plugins/app.h"

namespace brimla::host {

namespace {

class AppPlugin final : public Plugin {
 public:
  AppPlugin(Identity identity, std::string webview_version)
      : identity_(std::move(identity)), webview_version_(std::move(webview_version)) {}
  std::string_view group() const override { return "app"; }

  bool handle(std::string_view name, const Request&, Reply reply) override {
    if (name == "version") return answer(reply, identity_.version);
    if (name == "name") return answer(reply, identity_.product_name);
    if (name == "identifier") return answer(reply, identity_.identifier);
    if (name == "webview_version") return answer(reply, webview_version_);
    return false;
  }

 private:
  // Returns true so that handle can reply and report the command as handled in one statement.
  static bool answer(const Reply& reply, const std::string& value) {
    reply(Json(value));
    return true;
  }
  // Set in the constructor and not written again, so handle reads both strings without a lock.
  Identity identity_;
  std::string webview_version_;
};

}  // namespace

std::shared_ptr<Plugin> make_app_plugin(Identity identity, std::string webview_version) {
  return std::make_shared<AppPlugin>(std::move(identity), std::move(webview_version));
}

}  // namespace brimla::host
