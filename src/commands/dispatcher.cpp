/*
 * Routes a quest command by name to its handler and answers through the reply callback. The
 * function built by make_dispatcher looks the name up in the catalogue and posts a task, with
 * writes on one strand and reads directly on the executor. That task calls run_call, which finds
 * the database and the argument, then runs the route at the same index. Each handler decodes its
 * argument, calls the command and turns the result into JSON or an error text.
 */
#include "commands/dispatcher.h"

#include <array>
#include <exception>
#include <utility>

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "commands/add_quest.h"
#include "commands/catalogue.h"
#include "commands/delete_quest.h"
#include "commands/get_quest.h"
#include "commands/get_quests.h"
#include "commands/get_sub_quests.h"
#include "commands/update_quest.h"
#include "commands/update_quests_order.h"
#include "db/db_connection.h"
#include "repo/json_fields.h"

namespace brimla::commands {

namespace {

using host::Json;
using host::Outcome;

// What a handler needs besides its argument. It holds only references, so it must not outlive the
// run_call that creates it.
struct Call {
  const catalogue::Command& command;
  db::Pool& pool;
  const Clock& clock;

  // Names the key as the page sends it: for get_sub_quests the text begins "invalid args `questId`
  // for command `get_sub_quests`: ".
  std::unexpected<std::string> invalid(const std::string& reason) const {
    return std::unexpected("invalid args `" + std::string(command.argument_key) + "` for command `" +
                           std::string(command.name) + "`: " + reason);
  }
};

// Turns a command's result into the bridge's outcome. A void success, such as that of
// delete_quest, has no value to encode and is answered with JSON null.
template <class T>
Outcome answer(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return encode(std::move(*result));
  }
}

// Decodes the argument with `decode` and runs `body` on the request.
template <class Decode, class Body>
Outcome decoded(const Json& argument, const Call& call, Decode decode, Body body) {
  auto request = decode(argument);
  if (!request) return call.invalid(request.error());
  return answer(body(*request));
}

Outcome run_get_quests(const Json& argument, const Call& call) {
  return decoded(argument, call, GetQuestsRequest::from_json,
                 [&](const auto& request) { return get_quests(call.pool, request, call.clock); });
}

// The argument here is the id text itself, not an object with fields, so the plain text decoder
// replaces a request's from_json.
Outcome run_get_sub_quests(const Json& argument, const Call& call) {
  return decoded(argument, call, json_fields::text, [&](const auto& id) { return get_sub_quests(call.pool, id); });
}

Outcome run_get_quest(const Json& argument, const Call& call) {
  return decoded(argument, call, json_fields::text, [&](const auto& id) { return get_quest(call.pool, id); });
}

Outcome run_add_quest(const Json& argument, const Call& call) {
  return decoded(argument, call, AddQuestRequest::from_json,
                 [&](const auto& request) { return add_quest(call.pool, request, call.clock); });
}

Outcome run_update_quest(const Json& argument, const Call& call) {
  return decoded(argument, call, UpdateQuestRequest::from_json,
                 [&](const auto& request) { return update_quest(call.pool, request, call.clock); });
}

Outcome run_delete_quest(const Json& argument, const Call& call) {
  return decoded(argument, call, DeleteQuestRequest::from_json,
                 [&](const auto& request) { return delete_quest(call.pool, request); });
}

Outcome run_update_quests_order(const Json& argument, const Call& call) {
  return decoded(argument, call, UpdateQuestsOrderRequest::from_json,
                 [&](const auto& request) { return update_quests_order(call.pool, request); });
}

struct Route {
  std::string_view name;
  Outcome (*run)(const Json& argument, const Call& call);
  // Chooses the queue in make_dispatcher. A command that changes quests must say true, or it could
  // run beside another write.
  bool writes;
};

// In catalogue order; checked against it below.
constexpr std::array<Route, catalogue::kCommands.size()> kRoutes{{
    {"get_quests", &run_get_quests, false},
    {"get_sub_quests", &run_get_sub_quests, false},
    {"get_quest", &run_get_quest, false},
    {"add_quest", &run_add_quest, true},
    {"update_quest", &run_update_quest, true},
    {"delete_quest", &run_delete_quest, true},
    {"update_quests_order", &run_update_quests_order, true},
}};

// Compares the names slot by slot because one index serves both tables: index 3 has to mean
// add_quest in the catalogue and here. A mismatch would run the wrong handler under a valid name.
constexpr bool routes_follow_catalogue() {
  for (std::size_t i = 0; i < kRoutes.size(); ++i)
    if (kRoutes[i].name != catalogue::kCommands[i].name) return false;
  return true;
}
static_assert(routes_follow_catalogue(), "every catalogue command needs its route, in catalogue order");

// Runs inside the posted task. The database is checked before the argument, so while none is
// registered that error is reported even if the key is missing too. The index must come from
// find_command, as neither table lookup checks its range.
Outcome run_call(std::size_t index, const Json& args, const host::ManagedState* state, const Clock& clock) {
  const catalogue::Command& command = catalogue::kCommands[index];
  const std::string name(command.name);
  // Looked up on every call, not once at construction, because the dispatcher is built before the
  // database is registered.
  auto db = state ? state->get<DbConnection>() : nullptr;
  if (!db || !db->pool) return std::unexpected("state not managed for field `state` on command `" + name + "`");

  const std::string key(command.argument_key);
  auto argument = args.find(key);  // end() for anything but an object
  if (argument == args.end())
    return std::unexpected("command " + name + " missing required key " + key);

  try {
    return kRoutes[index].run(*argument, Call{command, *db->pool, clock});
  } catch (const std::exception& error) {
    // A call that was taken is answered, whatever happened.
    return std::unexpected("command " + name + " failed: " + error.what());
  }
}

}  // namespace

// Calls to the returned function share one strand, one clock and the managed state, which stays
// alive as long as the function or a queued task holds it.
host::Dispatcher make_dispatcher(asio::any_io_executor tasks, std::shared_ptr<const host::ManagedState> state,
                                 Clock clock) {
  auto shared_clock = std::make_shared<const Clock>(std::move(clock));
  // SQLite lets one writer in at a time, and a writer waiting for the lock holds
  // its thread for up to the busy timeout: writes take turns on one strand, so
  // they never hold more than one thread and reads always find one free.
  auto writes = asio::make_strand(tasks);
  return [tasks = std::move(tasks), writes = std::move(writes), state = std::move(state), shared_clock](
             const std::string& command, Json args, host::Reply reply) {
    // False means the name is no quest command; nothing is posted and reply is not called. True
    // means only that the call was taken, and its outcome, error or not, comes later through
    // reply.
    const auto index = catalogue::find_command(command);
    if (!index) return false;
    // args and reply belong to this call and are moved; state and clock are copied because later
    // calls need them again.
    auto task = [index = *index, args = std::move(args), reply = std::move(reply), state, shared_clock] {
      reply(run_call(index, args, state.get(), *shared_clock));
    };
    // Posting keeps the database work out of the caller's own call. Two add_quest calls run one
    // after the other in the order they were posted, while a get_quests may run beside them on
    // another thread.
    if (kRoutes[*index].writes) asio::post(writes, std::move(task));
    else asio::post(tasks, std::move(task));
    return true;
  };
}

}  // namespace brimla::commands
