#pragma once
// Quest fields <-> iCalendar VTODO items (RFC 5545), through libical. An item's
// text is only ever patched: Brimla's own properties change, everything else
// (other properties, their parameters, sub-components, other components) stays.
// Not thread-safe against other libical users in the process: call from one thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/fields.h"
#include "sync/time.h"

namespace brimla::sync::ical {

// What a calendar object resource holds, as far as sync is concerned.
enum class ItemKind {
  task,         // a VCALENDAR whose one master VTODO has a UID
  other,        // VEVENT, VJOURNAL, free/busy...: never touched
  unparseable,  // anything libical reports errors for, or no usable VTODO
};

struct Task {
  std::string uid;
  // created_at is CREATED, else DTSTAMP, else empty; completed_at of a
  // completed task without COMPLETED is empty (the caller fills both in).
  QuestFields fields;
  bool has_created = false;
  std::optional<TimePoint> modified;  // LAST-MODIFIED, else DTSTAMP
  std::vector<std::string> children;  // RELATED-TO;RELTYPE=CHILD on this task
};

struct Item {
  ItemKind kind = ItemKind::unparseable;
  Task task;           // when kind is task
  std::string reason;  // when kind is unparseable
};

// Reads one resource's text. Times convert to local texts (UTC, TZID with a
// VTIMEZONE or a known zone name, floating as local, dates as local midnight).
// The parent is the first RELATED-TO with RELTYPE=PARENT or no RELTYPE.
Item parse(std::string_view text);

struct Patched {
  std::string text;
  bool changed = false;  // false: no own property differed; `text` is the input
};

// `text` (a task) with SUMMARY, STATUS/COMPLETED (PERCENT-COMPLETE when
// present), CREATED (when present), the parent link and X-APPLE-SORT-ORDER set
// to `fields`; when any changed, SEQUENCE + 1, LAST-MODIFIED = `modified`,
// DTSTAMP = `now`. Fails when `text` is not a task, or when the result would not
// read back with those fields (nesting libical reads otherwise than its lines say).
std::optional<Patched> patch(std::string_view text, const QuestFields& fields, TimePoint now, TimePoint modified);

// A new VCALENDAR with one VTODO for quest `uid` with all of `fields`.
std::string create(std::string_view uid, const QuestFields& fields, TimePoint now, TimePoint modified);

// The task's text without the properties Brimla owns or stamps (SUMMARY,
// STATUS, COMPLETED, PERCENT-COMPLETE, CREATED, parent links, X-APPLE-SORT-ORDER,
// SEQUENCE, LAST-MODIFIED, DTSTAMP), in libical's form: equal digests mean
// no one changed anything else. Empty for anything but a task.
std::string foreign_digest(std::string_view text);

}  // namespace brimla::sync::ical
