#include "host/plugins/process.h"

#include <limits>

namespace brimla::host {

namespace {

class ProcessPlugin final : public Plugin {
 public:
  explicit ProcessPlugin(std::shared_ptr<WindowHost> window) : window_(std::move(window)) {}
  std::string_view group() const override { return "process"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    if (name == "exit") {
      auto code = request.args.find("code");
      int value = 0;
      if (code != request.args.end() && !code->is_null()) {
        if (!code->is_number_integer() || code->get<long long>() < std::numeric_limits<int>::min() ||
            code->get<long long>() > std::numeric_limits<int>::max()) {
          reply(std::unexpected(std::string("invalid args `code` for command `exit`: expected an integer")));
          return true;
        }
        value = code->get<int>();
      }
      // Answer first: the page may still see it before the loop ends.
      reply(Json());
      window_->exit(value);
      return true;
    }
    if (name == "restart") {
      reply(Json());
      window_->restart();
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<WindowHost> window_;
};

}  // namespace

std::shared_ptr<Plugin> make_process_plugin(std::shared_ptr<WindowHost> window) {
  return std::make_shared<ProcessPlugin>(std::move(window));
}

}  // namespace brimla::host
