#pragma once
// The plugin commands that the page calls, as data, the way the command
// catalogue describes the quest commands: their arguments, their answers and the
// events of their channels. tools/bindings writes the page's wrappers and types
// from it; the plugins' tests check what the plugins answer against it.

#include <array>
#include <span>
#include <string_view>

#include "host/bridge.h"

namespace brimla::host::plugin_catalogue {

enum class Kind {
  text,
  integer,
  boolean,
  null,
  json,     // any JSON value, passed on as received
  record,   // the record or tagged union named in `name`
  channel,  // a callback channel whose events are the tagged union named in `name`
};

struct Type {
  Kind kind;
  std::string_view name = {};
  bool nullable = false;
};

struct Field {
  std::string_view name;
  Type type;
};

// A JSON object with exactly these keys, in this order.
struct Record {
  std::string_view name;
  std::string_view doc;
  std::span<const Field> fields;
};

// One form of a tagged union: {<tag key>: tag, "data": <record named `data`>},
// or just {<tag key>: tag} when `data` is empty.
struct Variant {
  std::string_view tag;
  std::string_view data = {};
};

struct Union {
  std::string_view name;
  std::string_view doc;
  std::string_view tag_key;
  std::span<const Variant> variants;
};

struct Command {
  std::string_view id;  // as the page sends it: "plugin:" group "|" command
  std::span<const Field> arguments;
  Type answer;
  std::string_view doc;
};

inline constexpr std::array<Field, 6> kUpdateDescriptionFields{{
    {"rid", {Kind::integer}},
    {"currentVersion", {Kind::text}},
    {"version", {Kind::text}},
    {"date", {Kind::text, {}, true}},
    {"body", {Kind::text, {}, true}},
    {"rawJson", {Kind::json}},
}};
inline constexpr std::array<Field, 1> kDownloadStartedFields{{{"contentLength", {Kind::integer, {}, true}}}};
inline constexpr std::array<Field, 1> kDownloadProgressFields{{{"chunkLength", {Kind::integer}}}};

inline constexpr std::array<Record, 3> kRecords{{
    {"UpdateDescription",
     "A newer release: the handle of the pending update, the running and the found version, the publication "
     "time (RFC 3339) and the notes, and the manifest as received.",
     kUpdateDescriptionFields},
    {"DownloadStarted", "The package's size as the server announced it; null when it announced none.",
     kDownloadStartedFields},
    {"DownloadProgress", "The length in bytes of the piece just received.", kDownloadProgressFields},
}};

inline constexpr std::array<Variant, 3> kDownloadEventVariants{{
    {"Started", "DownloadStarted"},
    {"Progress", "DownloadProgress"},
    {"Finished"},
}};

inline constexpr std::array<Union, 1> kUnions{{
    {"DownloadEvent", "One event of a package download, in the order sent.", "event", kDownloadEventVariants},
}};

inline constexpr std::array<Field, 2> kDownloadAndInstallArguments{{
    {"onEvent", {Kind::channel, "DownloadEvent"}},
    {"rid", {Kind::integer}},
}};

inline constexpr std::array<Command, 3> kCommands{{
    {"plugin:updater|check", {}, {Kind::record, "UpdateDescription", true},
     "Asks the update endpoint for a release newer than the running one; null when there is none."},
    {"plugin:updater|download_and_install", kDownloadAndInstallArguments, {Kind::null},
     "Downloads the pending update's package with events on the channel, verifies and installs it."},
    {"plugin:process|restart", {}, {Kind::null}, "Ends the application and starts it anew."},
}};

// The record named `name`, or null.
constexpr const Record* find_record(std::string_view name) {
  for (const Record& entry : kRecords)
    if (entry.name == name) return &entry;
  return nullptr;
}

// The tagged union named `name`, or null.
constexpr const Union* find_union(std::string_view name) {
  for (const Union& entry : kUnions)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Whether `value` has the form `type` describes (records: exactly their keys, in order).
bool conforms(const Json& value, Type type);

namespace detail {
// By name, not by pointer: a sanitizer build cannot compare addresses in a constant expression.
constexpr bool has_record(std::string_view name) {
  for (const Record& entry : kRecords)
    if (entry.name == name) return true;
  return false;
}
constexpr bool has_union(std::string_view name) {
  for (const Union& entry : kUnions)
    if (entry.name == name) return true;
  return false;
}
constexpr bool names_exist(Type type) {
  if (type.kind == Kind::record) return has_record(type.name) || has_union(type.name);
  if (type.kind == Kind::channel) return has_union(type.name);
  return true;
}
constexpr bool consistent() {
  for (const Command& command : kCommands) {
    if (!command.id.starts_with("plugin:") || command.id.find('|') == std::string_view::npos) return false;
    if (!names_exist(command.answer)) return false;
    for (const Field& field : command.arguments)
      if (!names_exist(field.type)) return false;
  }
  for (const Record& entry : kRecords)
    for (const Field& field : entry.fields)
      if (!names_exist(field.type)) return false;
  for (const Union& entry : kUnions)
    for (const Variant& variant : entry.variants)
      if (!variant.data.empty() && !has_record(variant.data)) return false;
  return true;
}
}  // namespace detail

static_assert(detail::consistent(), "plugin command ids are plugin:group|name; every named type must exist");

}  // namespace brimla::host::plugin_catalogue
