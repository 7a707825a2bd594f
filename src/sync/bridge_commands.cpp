/*
 * Puts the sync on the command bridge. with_sync wraps the quest dispatcher: commands found in the
 * sync catalogue are answered here, the others pass on through the write hook. run_sync_command
 * checks the arguments and hands the work to SyncService, whose callbacks turn results into Json
 * replies. start_sync builds the engine and the service around one shared ChangeLog. The service
 * is looked up in the managed state at each call, so the dispatcher can be built before the sync
 * has started.
 */
#include "sync/bridge_commands.h"

#include <atomic>

#include "commands/catalogue.h"
#include "sync/quest_hook.h"
#include "sync/secrets.h"

namespace brimla::sync {

namespace {

using host::Json;

host::Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
// Empty text counts as no value here, so the page gets null for it and not "".
host::Json optional_text(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// The text under `key` of the object `props`, or the reason it is missing.
std::expected<std::string, std::string> text_field(const Json& props, std::string_view key) {
  // Tested before the lookup because props that were not sent arrive here as null.
  if (!props.is_object()) return std::unexpected("expected an object");
  auto found = props.find(std::string(key));
  if (found == props.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!found->is_string()) return std::unexpected("field `" + std::string(key) + "` must be a string");
  return found->get<std::string>();
}

// An empty props object for sync_use reads: invalid args `props` for command `sync_use`: missing
// field `collection`.
std::unexpected<std::string> invalid(std::string_view command, const std::string& reason) {
  return std::unexpected("invalid args `props` for command `" + std::string(command) + "`: " + reason);
}

// `index` is used unchecked, so it must come from find_sync_command. A name without a branch of
// its own falls to the last else, which stops the sync; a new catalogue command needs its branch
// ahead of that.
void run_sync_command(std::size_t index, const Json& args, SyncService& service, host::Reply reply) {
  const std::string_view name = catalogue::kSyncCommands[index].name;
  // Absent props become null instead of an error, so the commands that read no fields still run.
  const Json props = args.is_object() && args.contains("props") ? args["props"] : Json();
  if (name == "sync_connect") {
    auto url = text_field(props, "url");
    auto username = text_field(props, "username");
    auto password = text_field(props, "password");
    // Only the first failure is reported, in the order url, username, password.
    if (!url || !username || !password)
      return reply(invalid(name, !url ? url.error() : !username ? username.error() : password.error()));
    // The callback holds its own copy of `reply`, because it can run after this function has
    // returned. A failure passes on its text but not its kind.
    service.connect(*url, *username, *password, [reply](caldav::Result<std::vector<caldav::Collection>> found) {
      if (!found) return reply(std::unexpected(found.error().text));
      Json list = Json::array();
      for (const auto& collection : *found) list.push_back(Json{{"url", collection.url}, {"name", collection.name}});
      reply(std::move(list));
    });
  } else if (name == "sync_use") {
    auto collection = text_field(props, "collection");
    if (!collection) return reply(invalid(name, collection.error()));
    service.use(*collection, [reply](std::expected<Status, std::string> used) {
      if (!used) return reply(std::unexpected(used.error()));
      reply(status_json(*used));
    });
  } else if (name == "sync_now") {
    service.sync_now([reply](Status status) { reply(status_json(status)); });
  } else if (name == "sync_status") {
    reply(status_json(service.status()));
  } else {
    service.stop([reply](Status status) { reply(status_json(status)); });
  }
}

}  // namespace

Json status_json(const Status& status) {
  return Json{
      {"configured", status.configured},
      {"serverUrl", optional_text(status.server_url)},
      {"username", optional_text(status.username)},
      {"collection", optional_text(status.collection)},
      {"collectionName", optional_text(status.collection_name)},
      {"lastSyncedAt", optional_text(status.last_synced_at)},
      {"lastError", optional_text(status.last_error)},
      {"running", status.running},
      {"passwordInMemory", status.password_in_memory},
      {"uploaded", status.counts.uploaded},
      {"downloaded", status.counts.downloaded},
      {"merged", status.counts.merged},
      {"skipped", status.counts.skipped},
  };
}

SyncConnection start_sync(std::shared_ptr<db::Pool> quests, const std::filesystem::path& app_dir,
                          const std::string& identifier, std::function<void()> quests_changed, ScheduleOptions schedule,
                          EngineOptions options) {
  auto changes = std::make_shared<ChangeLog>();
  auto engine = Engine::open(std::move(quests), app_dir / kStateFile, std::make_shared<SecretServiceStore>(identifier),
                             changes, std::move(options));
  // Without a service, with_sync answers each sync command with this text.
  if (!engine) return {nullptr, "Sync is not available: " + engine.error()};
  return {std::make_shared<SyncService>(std::move(*engine), changes, schedule, std::move(quests_changed)), {}};
}

host::Dispatcher with_sync(host::Dispatcher quests, std::shared_ptr<const host::ManagedState> state) {
  // Gives null both before the connection is in the state and when the sync could not start, so
  // the hook below tests it before use.
  const auto service = [state]() -> std::shared_ptr<SyncService> {
    auto connection = state->get<SyncConnection>();
    return connection ? connection->service : nullptr;
  };
  auto hooked = with_write_hook(std::move(quests), [service](std::vector<std::string> ids) {
    if (auto running = service()) running->quests_written(ids);
  });
  // Held by pointer so that copies of the dispatcher share one flag. The exchange further down
  // reads and sets it in one step, so of two calls arriving together only one sees false and
  // reports the first paint.
  auto painted = std::make_shared<std::atomic<bool>>(false);
  return [hooked = std::move(hooked), state, painted](const std::string& command, Json args, host::Reply reply) {
    const auto index = catalogue::find_sync_command(command);
    if (!index) return hooked(command, std::move(args), std::move(reply));
    auto connection = state->get<SyncConnection>();
    if (!connection || !connection->service) {
      reply(std::unexpected(connection ? connection->unavailable : std::string("Sync is not available yet.")));
      return true;
    }
    // The page asks for the status once its first view is shown.
    if (command == "sync_status" && !painted->exchange(true)) connection->service->first_paint();
    run_sync_command(*index, args, *connection->service, std::move(reply));
    return true;
  };
}

}  // namespace brimla::sync
