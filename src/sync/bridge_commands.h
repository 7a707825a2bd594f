#pragma once
// The sync on the command bridge: the sync_* commands of the catalogue, the
// write hook in front of the quest commands, and the start of the sync service
// beside the quest database. Shared by the window and the devhost.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "db/pool.h"
#include "host/dispatcher.h"
#include "host/state.h"
#include "sync/service.h"

namespace brimla::sync {

// Managed state: the running sync service, or why there is none.
struct SyncConnection {
  std::shared_ptr<SyncService> service;
  std::string unavailable;  // plain words, when service is null
};

// Event the page hears when a sync changed quests in brimla.sqlite.
inline constexpr std::string_view kQuestsChangedEvent = "sync:quests-changed";

// The sync service for the quest database `quests` in the application
// directory `app_dir` (sync.sqlite beside brimla.sqlite), with the password in
// the Secret Service under `identifier`. Never fails the start: a sync that
// cannot start says why in `unavailable`. `quests_changed` runs on the sync thread.
SyncConnection start_sync(std::shared_ptr<db::Pool> quests, const std::filesystem::path& app_dir,
                          const std::string& identifier, std::function<void()> quests_changed,
                          ScheduleOptions schedule = {}, EngineOptions engine = {});

// `quests` with the sync in front: sync_* commands go to the SyncConnection in
// `state` and answer from the sync thread; writes of quests are noted for it.
// The page's first sync_status (asked once its first view is shown) counts as
// the first paint, after which a configured sync runs.
host::Dispatcher with_sync(host::Dispatcher quests, std::shared_ptr<const host::ManagedState> state);

// The SyncStatus record of the catalogue.
host::Json status_json(const Status& status);

}  // namespace brimla::sync
