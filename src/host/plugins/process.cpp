#include "host/plugins/process.h"

#include <limits>
#include <optional>

namespace brimla::host {

namespace {

// `code` as an int; nullopt when it is no integer or outside int's range.
std::optional<int> exit_code(const Json& code) {
  constexpr long long kMin = std::numeric_limits<int>::min();
  constexpr long long kMax = std::numeric_limits<int>::max();
  // Read as unsigned first: the largest values would wrap into range as signed.
  if (code.is_number_unsigned())
    return code.get<unsigned long long>() <= kMax ? std::optional<int>(code.get<int>()) : std::nullopt;
  if (!code.is_number_integer() || code.get<long long>() < kMin || code.get<long long>() > kMax) return std::nullopt;
  return code.get<int>();
}

class ProcessPlugin final : public Plugin {
 public:
  explicit ProcessPlugin(std::shared_ptr<ProcessControl> process) : process_(std::move(process)) {}
  std::string_view group() const override { return "process"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    if (name == "exit") {
      auto code = request.args.find("code");
      int value = 0;
      if (code != request.args.end() && !code->is_null()) {
        auto fits = exit_code(*code);
        if (!fits) {
          reply(std::unexpected(std::string("invalid args `code` for command `exit`: expected an integer")));
          return true;
        }
        value = *fits;
      }
      // Answer first: the page may still see it before the loop ends.
      reply(Json());
      process_->exit(value);
      return true;
    }
    if (name == "restart") {
      reply(Json());
      process_->restart();
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<ProcessControl> process_;
};

}  // namespace

std::shared_ptr<Plugin> make_process_plugin(std::shared_ptr<ProcessControl> process) {
  return std::make_shared<ProcessPlugin>(std::move(process));
}

}  // namespace brimla::host
