#pragma once
// The command catalogue: the seven quest commands with their one parameter,
// success and error types, and the record types they refer to, as data. The
// dispatcher routes by it and tools/bindings writes the client module from it.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimla::catalogue {

enum class Kind { text, boolean, i64, null, record, list };

// A type as the catalogue names it. A record names itself in `record`; a list
// gives its element's kind in `element` and, for records, its name in `record`.
struct Type {
  Kind kind;
  Kind element = Kind::null;
  std::string_view record = {};
};

inline constexpr Type kText{Kind::text};
inline constexpr Type kBoolean{Kind::boolean};
inline constexpr Type kI64{Kind::i64};
inline constexpr Type kNull{Kind::null};
constexpr Type record(std::string_view name) { return {Kind::record, Kind::null, name}; }
constexpr Type list_of(Type element) { return {Kind::list, element.kind, element.record}; }

struct Field {
  std::string_view name;
  Type type;
  bool optional = false;  // the key may be left out
  bool nullable = false;  // the value may be null
};

struct Record {
  std::string_view name;
  std::string_view doc;
  std::span<const Field> fields;
};

struct Command {
  std::string_view name;
  std::string_view parameter;     // as declared
  std::string_view argument_key;  // as sent: the parameter in lower camel case
  Type parameter_type;
  Type success;
  Type error;
  std::string_view doc;
};

inline constexpr std::array<Field, 9> kQuestFields{{
    {"id", kText},
    {"title", kText},
    {"completed", kBoolean},
    {"createdAt", kText},
    {"completedAt", kText, false, true},
    {"orderIndex", kI64},
    {"parentId", kText, false, true},
    {"hasChildren", kBoolean, false, true},
    {"children", list_of(record("Quest")), false, true},
}};
inline constexpr std::array<Field, 2> kGetQuestsRequestFields{{
    {"date", kText, true, true},
    {"filter", kText},
}};
inline constexpr std::array<Field, 2> kAddQuestRequestFields{{
    {"title", kText},
    {"parent_id", kText, true, true},
}};
inline constexpr std::array<Field, 2> kUpdateQuestRequestFields{{
    {"id", kText},
    {"data", record("UpdateQuestData")},
}};
inline constexpr std::array<Field, 2> kUpdateQuestDataFields{{
    {"title", kText, true, true},
    {"completed", kBoolean, true, true},
}};
inline constexpr std::array<Field, 1> kDeleteQuestRequestFields{{
    {"id", kText},
}};
inline constexpr std::array<Field, 1> kUpdateQuestsOrderRequestFields{{
    {"ids", list_of(kText)},
}};

// The sync's records (the host's CalDAV sync).
inline constexpr std::array<Field, 3> kSyncConnectRequestFields{{
    {"url", kText},
    {"username", kText},
    {"password", kText},
}};
inline constexpr std::array<Field, 2> kSyncCollectionFields{{
    {"url", kText},
    {"name", kText},
}};
inline constexpr std::array<Field, 1> kSyncUseRequestFields{{
    {"collection", kText},
}};
inline constexpr std::array<Field, 13> kSyncStatusFields{{
    {"configured", kBoolean},
    {"serverUrl", kText, false, true},
    {"username", kText, false, true},
    {"collection", kText, false, true},
    {"collectionName", kText, false, true},
    {"lastSyncedAt", kText, false, true},
    {"lastError", kText, false, true},
    {"running", kBoolean},
    {"passwordInMemory", kBoolean},
    {"uploaded", kI64},
    {"downloaded", kI64},
    {"merged", kI64},
    {"skipped", kI64},
}};

// The home snapshot the page hands the host.
inline constexpr std::array<Field, 5> kHomeSnapshotFields{{
    {"date", kText},
    {"filter", kText},
    {"height", kI64},
    {"list", kText},
    {"markup", kText},
}};

inline constexpr std::array<Record, 12> kRecords{{
    {"Quest", "A quest as the commands answer it; hasChildren and children are filled by the list reads only.",
     kQuestFields},
    {"GetQuestsRequest", "The day to list (absent or null: today) and the filter for today's list.",
     kGetQuestsRequestFields},
    {"AddQuestRequest", "A new quest; parent_id absent or null makes a top-level quest.", kAddQuestRequestFields},
    {"UpdateQuestRequest", "The quest to change and the changes.", kUpdateQuestRequestFields},
    {"UpdateQuestData", "Absent or null fields are kept; completed true stamps the completion time.",
     kUpdateQuestDataFields},
    {"DeleteQuestRequest", "The quest to delete with all its descendants.", kDeleteQuestRequestFields},
    {"UpdateQuestsOrderRequest", "Quest ids in their new order; the index becomes each quest's orderIndex.",
     kUpdateQuestsOrderRequestFields},
    {"SyncConnectRequest", "A CalDAV server address (https, or http on this computer), user name and password.",
     kSyncConnectRequestFields},
    {"SyncCollection", "A task collection on the server.", kSyncCollectionFields},
    {"SyncUseRequest", "The collection to sync: a url from sync_connect's list, or \"new\".", kSyncUseRequestFields},
    {"SyncStatus",
     "The sync's state; lastSyncedAt in UTC (ISO 8601); the four counts are of the last sync; passwordInMemory: no "
     "Secret Service answered, so the password is kept for this run only.",
     kSyncStatusFields},
    {"HomeSnapshot",
     "The home view as drawn (today, filter \"all\"): the day, filter and page height in CSS px, the SHA-256 (hex) "
     "of the JSON text of the get_quests answer it was drawn from, and the inner markup of the page's root element.",
     kHomeSnapshotFields},
}};

inline constexpr std::array<Command, 7> kCommands{{
    {"get_quests", "props", "props", record("GetQuestsRequest"), list_of(record("Quest")), kText,
     "The top-level quests of a day, each with its direct sub-quests."},
    {"get_sub_quests", "quest_id", "questId", kText, list_of(record("Quest")), kText,
     "The direct sub-quests of a quest, each with its own direct sub-quests."},
    {"get_quest", "id", "id", kText, record("Quest"), kText, "One quest as stored."},
    {"add_quest", "props", "props", record("AddQuestRequest"), record("Quest"), kText,
     "Creates a quest and reopens its parent."},
    {"update_quest", "props", "props", record("UpdateQuestRequest"), record("Quest"), kText,
     "Renames, completes or reopens one quest."},
    {"delete_quest", "props", "props", record("DeleteQuestRequest"), kNull, kText,
     "Deletes a quest with all its descendants."},
    {"update_quests_order", "props", "props", record("UpdateQuestsOrderRequest"), kNull, kText,
     "Stores the given ids' positions as their manual order."},
}};

// The sync's commands, after the quest commands in the client module. Those
// without a parameter take no argument.
inline constexpr std::array<Command, 5> kSyncCommands{{
    {"sync_connect", "props", "props", record("SyncConnectRequest"), list_of(record("SyncCollection")), kText,
     "Finds the task collections of an account on a CalDAV server and keeps the account."},
    {"sync_use", "props", "props", record("SyncUseRequest"), record("SyncStatus"), kText,
     "Chooses the collection to sync with (or makes a new one named Brimla); sync_now then runs the first sync."},
    {"sync_now", "", "", kNull, record("SyncStatus"), kText, "Runs one sync; answers the status when it ends."},
    {"sync_status", "", "", kNull, record("SyncStatus"), kText, "The sync's state now."},
    {"sync_stop", "", "", kNull, record("SyncStatus"), kText,
     "Forgets the account and its password; the quests stay."},
}};

// The home snapshot's command, after the sync's in the client module.
inline constexpr std::array<Command, 1> kSnapshotCommands{{
    {"save_home_snapshot", "snapshot", "snapshot", record("HomeSnapshot"), kNull, kText,
     "Keeps the home view as drawn, for the next start's first frame while its list is unchanged."},
}};

// Whether `camel` is `snake` with each underscore dropped and the letter after it upper-cased.
constexpr bool is_lower_camel_of(std::string_view camel, std::string_view snake) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < snake.size(); ++i) {
    char expected = snake[i];
    if (expected == '_' && i + 1 < snake.size()) {
      ++i;
      expected = snake[i] >= 'a' && snake[i] <= 'z' ? static_cast<char>(snake[i] - 'a' + 'A') : snake[i];
    }
    if (at >= camel.size() || camel[at] != expected) return false;
    ++at;
  }
  return at == camel.size();
}

// Index of the command named exactly `name` (byte for byte), if any.
constexpr std::optional<std::size_t> find_command(std::string_view name) {
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    if (kCommands[i].name == name) return i;
  return std::nullopt;
}

// Index of the sync command named exactly `name`, if any.
constexpr std::optional<std::size_t> find_sync_command(std::string_view name) {
  for (std::size_t i = 0; i < kSyncCommands.size(); ++i)
    if (kSyncCommands[i].name == name) return i;
  return std::nullopt;
}

// The record named `name`, or null.
constexpr const Record* find_record(std::string_view name) {
  for (const Record& entry : kRecords)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Whether a record is named `name`.
constexpr bool has_record(std::string_view name) {
  for (const Record& entry : kRecords)
    if (entry.name == name) return true;
  return false;
}

// `snake` in lower camel case ("get_sub_quests" -> "getSubQuests").
std::string lower_camel(std::string_view snake);

namespace detail {
constexpr bool refers_to_known_records(Type type) { return type.record.empty() || has_record(type.record); }
constexpr bool consistent() {
  for (const auto& table : {std::span<const Command>(kCommands), std::span<const Command>(kSyncCommands),
                            std::span<const Command>(kSnapshotCommands)})
    for (const Command& command : table) {
      if (!is_lower_camel_of(command.argument_key, command.parameter)) return false;
      if (!refers_to_known_records(command.parameter_type) || !refers_to_known_records(command.success)) return false;
    }
  for (const Record& entry : kRecords)
    for (const Field& field : entry.fields)
      if (!refers_to_known_records(field.type)) return false;
  return true;
}
}  // namespace detail

static_assert(detail::consistent(), "argument keys must be the parameters in lower camel case; records must exist");

}  // namespace brimla::catalogue
