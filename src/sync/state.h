#pragma once
// sync.sqlite, beside brimla.sqlite: the account (never its password), the
// collection and its sync token, and per task the last synced server text and
// the merge base; also when the quest service last changed each quest. Its own
// schema and migrations (PRAGMA user_version); brimla.sqlite is not touched.
// One connection, owned by one thread at a time (the sync strand).

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sync/fields.h"
#include "sync/time.h"

struct sqlite3;

namespace brimla::sync {

inline constexpr const char* kStateFile = "sync.sqlite";

struct Account {
  std::string server_url;  // as the person typed it
  std::string username;
  std::optional<std::string> collection_url;   // chosen collection; nullopt until sync_use
  std::optional<std::string> collection_name;
  std::optional<std::string> sync_token;       // RFC 6578 token of the last complete sync
  bool supports_sync_collection = true;        // false: calendar-query and ETags instead
  std::optional<std::string> last_synced_at;   // UTC text of the last complete sync
  std::optional<std::string> last_error;       // plain words, or nullopt after a good sync
};

// One task as last synced.
struct StoredItem {
  std::string uid;
  std::string href;                   // absolute URL of the resource
  std::optional<std::string> etag;    // nullopt when the server did not say
  std::string server_text;            // the resource as the server last had it
  QuestFields server_fields;          // that text's fields (filled in as the merge saw them)
  std::optional<TimePoint> server_modified;
  QuestFields base;                   // the merge base
  bool detached = false;              // stored top-level while base.parent_id names its parent
};

class SyncState {
 public:
  // Opens (creating when missing) and migrates the file. Fails with the
  // database's message.
  static std::expected<std::unique_ptr<SyncState>, std::string> open(const std::filesystem::path& file);
  ~SyncState();
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;

  std::expected<std::optional<Account>, std::string> account();
  // Replaces the account row.
  std::expected<void, std::string> save_account(const Account& account);
  // Forgets the account, its items, foreign items and change times.
  std::expected<void, std::string> forget();

  std::expected<std::map<std::string, StoredItem>, std::string> items();  // by uid
  std::expected<void, std::string> put_item(const StoredItem& item);
  std::expected<void, std::string> remove_item(const std::string& uid);

  // Resources of the collection that are not tasks or cannot be read: href -> ETag.
  std::expected<std::map<std::string, std::string>, std::string> foreign_items();
  std::expected<void, std::string> put_foreign_item(const std::string& href, const std::string& etag);
  std::expected<void, std::string> remove_foreign_item(const std::string& href);

  // When the quest service changed each quest (latest wins).
  std::expected<void, std::string> record_changes(std::span<const std::pair<std::string, TimePoint>> changes);
  std::expected<std::map<std::string, TimePoint>, std::string> change_times();
  // Drops change times up to `when` (a sync that started then has merged them).
  std::expected<void, std::string> forget_changes_through(TimePoint when);

  // Runs `body` in one transaction; committed when it succeeds.
  std::expected<void, std::string> in_transaction(const std::function<std::expected<void, std::string>()>& body);

 private:
  explicit SyncState(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace brimla::sync
