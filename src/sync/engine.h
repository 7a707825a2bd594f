#pragma once
// The sync engine: connects an account, chooses a collection, and runs one sync
// at a time between brimla.sqlite and the collection. A sync reads the server's
// changes, then the quests (one short read), merges (sync/merge.h), writes the
// server first and records each write in sync.sqlite at once, then writes the
// quests in one transaction, then the merge base: interrupted anywhere, the
// next sync finds a state it can finish from, with no duplicate.
//
// connect, use, sync and stop block on the network and must be called by one
// thread at a time (the sync strand); status and cancel from any thread.

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "sync/caldav.h"
#include "sync/change_log.h"
#include "sync/secrets.h"
#include "sync/state.h"

namespace brimla::sync {

struct Counts {
  std::size_t uploaded = 0;    // items written to or deleted from the server
  std::size_t downloaded = 0;  // quests written to or deleted from brimla.sqlite
  std::size_t merged = 0;      // quests changed on both sides
  std::size_t skipped = 0;     // items fetched that Brimla cannot read (left untouched)
};

struct Status {
  bool configured = false;  // an account with a collection
  std::string server_url, username;
  std::optional<std::string> collection, collection_name;
  std::optional<std::string> last_synced_at;  // UTC, "%Y-%m-%dT%H:%M:%SZ"
  std::optional<std::string> last_error;      // plain words
  bool running = false;
  bool password_in_memory = false;  // no Secret Service: kept for this run only
  Counts counts;                    // of the last sync
  std::size_t requests = 0;         // HTTP requests of the last sync
};

struct EngineOptions {
  caldav::ClientOptions client;
  int conflict_rounds = 3;  // merges after 412 answers before leaving the rest to the next sync
};

struct SyncOutcome {
  bool ran = false;            // configured and attempted
  bool ok = false;             // completed without error
  bool local_changed = false;  // quests in brimla.sqlite changed
  bool again_soon = false;     // the quests changed during the sync: run again
};

class Engine {
 public:
  // Opens (or creates) the state file. Fails with its database's message.
  static std::expected<std::unique_ptr<Engine>, std::string> open(std::shared_ptr<db::Pool> quests,
                                                                  const std::filesystem::path& state_file,
                                                                  std::shared_ptr<SecretStore> secrets,
                                                                  std::shared_ptr<ChangeLog> changes,
                                                                  EngineOptions options = {});
  ~Engine();

  // Finds the task collections for the account and keeps the account (and, in
  // the secret store, its password). A different account replaces the old one
  // and what was synced with it; the quests stay.
  caldav::Result<std::vector<caldav::Collection>> connect(const std::string& url, const std::string& username,
                                                          const std::string& password);
  // Syncs with `collection`, a URL from the last connect's list, or "new" for a
  // new collection named "Brimla". Fails with plain words.
  std::expected<void, std::string> use(const std::string& collection);
  // One sync (nothing when not configured).
  SyncOutcome sync();
  // Forgets the account, its password and the sync state; the quests stay.
  void stop();

  Status status() const;
  bool configured() const { return status().configured; }
  // Makes the running transfer (and any later one, until reset) stop. Any thread.
  void cancel(bool on) { cancelled_ = on; }

 private:
  Engine(std::shared_ptr<db::Pool> quests, std::unique_ptr<SyncState> state, std::shared_ptr<SecretStore> secrets,
         std::shared_ptr<ChangeLog> changes, EngineOptions options);
  caldav::ClientOptions client_options() const;
  void publish(const std::function<void(Status&)>& change);
  void fail(const std::string& text);

  std::shared_ptr<db::Pool> quests_;
  std::unique_ptr<SyncState> state_;
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<ChangeLog> changes_;
  EngineOptions options_;
  std::atomic<bool> cancelled_ = false;

  // From the last connect: where "new" goes and what `use` may choose.
  std::string home_;
  std::vector<caldav::Collection> offered_;

  mutable std::mutex mutex_;
  Status status_;
};

}  // namespace brimla::sync
