/*
 * Wraps a command dispatcher so that successful quest writes report the ids they touched. The
 * wrapper keeps a copy of the arguments, lets the inner dispatcher work, and replaces the reply
 * with one that works out the ids through changed_ids(), answers the caller and then calls the
 * hook. A failed command, or one that yields no ids, doesn't reach the hook.
 */
#include "sync/quest_hook.h"

#include <memory>

namespace brimla::sync {

namespace {

std::vector<std::string> changed_ids(const std::string& command, const host::Json& args, const host::Json& answer) {
  std::vector<std::string> ids;
  const auto text = [&](const host::Json& value) {
    if (value.is_string()) ids.push_back(value.get<std::string>());
  };
  // The conditional yields a copy, whose life this reference extends to the end of the function.
  const host::Json& props = args.contains("props") ? args["props"] : host::Json();
  if (command == "add_quest") {
    // A new quest's id is taken from the answer; the other commands name theirs in the arguments.
    if (answer.is_object() && answer.contains("id")) text(answer["id"]);
    if (props.is_object() && props.contains("parent_id")) text(props["parent_id"]);
  } else if (command == "update_quest" || command == "delete_quest") {
    if (props.is_object() && props.contains("id")) text(props["id"]);
  } else if (command == "update_quests_order") {
    if (props.is_object() && props.contains("ids") && props["ids"].is_array())
      for (const auto& id : props["ids"]) text(id);
  }
  return ids;
}

}  // namespace

host::Dispatcher with_write_hook(host::Dispatcher inner, std::function<void(std::vector<std::string>)> written) {
  auto hook = std::make_shared<std::function<void(std::vector<std::string>)>>(std::move(written));
  return [inner = std::move(inner), hook](const std::string& command, host::Json args, host::Reply reply) {
    const bool writes = command == "add_quest" || command == "update_quest" || command == "delete_quest" ||
                        command == "update_quests_order";
    if (!writes) return inner(command, std::move(args), std::move(reply));
    // `args` is moved into the inner dispatcher, so the reply needs its own copy to read the ids
    // from.
    auto kept = std::make_shared<host::Json>(args);
    return inner(command, std::move(args), [command, kept, hook, reply = std::move(reply)](host::Outcome outcome) {
      std::vector<std::string> ids;
      // Must come before the reply, which moves the outcome away.
      if (outcome) ids = changed_ids(command, *kept, *outcome);
      reply(std::move(outcome));
      if (!ids.empty()) (*hook)(std::move(ids));
    });
  };
}

}  // namespace brimla::sync
