#include "sync/ical.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include <libical/ical.h>

namespace brimla::sync::ical {

namespace {

constexpr std::string_view kSortOrder = "X-APPLE-SORT-ORDER";

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;
struct PropertyFree {
  void operator()(icalproperty* property) const { icalproperty_free(property); }
};
using Property = std::unique_ptr<icalproperty, PropertyFree>;

void quiet_libical() {
  static std::once_flag once;
  std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

std::string take_text(char* text) {
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

// ------------------------------------------------------------------ reading

// libical drops a property whose value it cannot read and leaves an X-LIC-ERROR
// naming it. Errors in others' properties are harmless (patching keeps their
// lines as they are); without these the task would read wrongly.
bool lost_own_property(icalcomponent* todo) {
  for (icalproperty* error = icalcomponent_get_first_property(todo, ICAL_XLICERROR_PROPERTY); error;
       error = icalcomponent_get_next_property(todo, ICAL_XLICERROR_PROPERTY)) {
    const char* text = icalproperty_get_xlicerror(error);
    const std::string_view message = text ? text : "";
    for (const std::string_view name : {" UID property", " STATUS property", " COMPLETED property", " RELATED-TO property"})
      if (message.find(name) != std::string_view::npos) return true;
  }
  return false;
}

// The parsed calendar and its master VTODO (the one without RECURRENCE-ID).
struct Calendar {
  Component root;
  icalcomponent* todo = nullptr;
};

std::pair<ItemKind, std::string> open(std::string_view text, Calendar& calendar) {
  quiet_libical();
  const std::string copy(text);
  calendar.root.reset(icalparser_parse_string(copy.c_str()));
  icalcomponent* root = calendar.root.get();
  if (!root || icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) return {ItemKind::unparseable, "not a VCALENDAR"};
  const bool others = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT) ||
                      icalcomponent_get_first_component(root, ICAL_VJOURNAL_COMPONENT) ||
                      icalcomponent_get_first_component(root, ICAL_VFREEBUSY_COMPONENT);
  if (others) return {ItemKind::other, {}};
  if (!icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT)) return {ItemKind::other, {}};
  int masters = 0;
  for (icalcomponent* todo = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT); todo;
       todo = icalcomponent_get_next_component(root, ICAL_VTODO_COMPONENT)) {
    if (icalcomponent_get_first_property(todo, ICAL_RECURRENCEID_PROPERTY)) continue;
    calendar.todo = todo;
    ++masters;
  }
  if (masters != 1) return {ItemKind::unparseable, masters ? "several VTODO without RECURRENCE-ID" : "no master VTODO"};
  if (lost_own_property(calendar.todo)) return {ItemKind::unparseable, "unreadable UID, STATUS, COMPLETED or RELATED-TO"};
  const char* uid = icalcomponent_get_uid(calendar.todo);
  if (!uid || !*uid) return {ItemKind::unparseable, "VTODO without UID"};
  return {ItemKind::task, {}};
}

// The instant of a DATE-TIME or DATE value.
std::optional<TimePoint> instant(icalcomponent* root, icalproperty* property, icaltimetype time) {
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  if (!time.is_date && icaltime_is_utc(time))
    return std::chrono::system_clock::from_time_t(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone()));
  if (!time.is_date) {
    if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
      const char* name = icalparameter_get_tzid(tzid);
      icaltimezone* zone = name ? icalcomponent_get_timezone(root, name) : nullptr;
      if (!zone && name) zone = icaltimezone_get_builtin_timezone(name);
      if (zone) return std::chrono::system_clock::from_time_t(icaltime_as_timet_with_zone(time, zone));
    }
  }
  // Floating or a date: the wall time here.
  tzset();
  std::tm parts{};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.is_date ? 0 : time.hour;
  parts.tm_min = time.is_date ? 0 : time.minute;
  parts.tm_sec = time.is_date ? 0 : time.second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

std::optional<TimePoint> time_of(icalcomponent* root, icalcomponent* todo, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(todo, kind);
  icalvalue* value = property ? icalproperty_get_value(property) : nullptr;
  if (!value) return std::nullopt;
  const icalvalue_kind type = icalvalue_isa(value);
  if (type != ICAL_DATETIME_VALUE && type != ICAL_DATE_VALUE) return std::nullopt;
  return instant(root, property, icalvalue_get_datetime(value));
}

// Property names compare without regard to case.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// RELTYPE of a RELATED-TO: absent means PARENT.
icalparameter_reltype reltype(icalproperty* property) {
  icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_RELTYPE_PARAMETER);
  return parameter ? icalparameter_get_reltype(parameter) : ICAL_RELTYPE_PARENT;
}

std::int64_t order_of(icalcomponent* todo) {
  for (icalproperty* property = icalcomponent_get_first_property(todo, ICAL_X_PROPERTY); property;
       property = icalcomponent_get_next_property(todo, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(property);
    if (!name || !same_name(name, kSortOrder)) continue;
    const char* text = icalproperty_get_value_as_string(property);
    std::string_view value = text ? text : "";
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    std::int64_t order = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), order);
    return error == std::errc() && end == value.data() + value.size() ? order : 0;
  }
  return 0;
}

bool completed(icalcomponent* todo) {
  if (icalproperty* status = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY))
    return icalproperty_get_status(status) == ICAL_STATUS_COMPLETED;
  // No STATUS at all: a COMPLETED time alone marks it done.
  return icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY) != nullptr;
}

Task read_task(icalcomponent* root, icalcomponent* todo) {
  Task task;
  task.uid = icalcomponent_get_uid(todo);
  const char* summary = icalcomponent_get_summary(todo);
  task.fields.title = summary ? summary : "";
  task.fields.completed = completed(todo);
  if (task.fields.completed)
    if (auto at = time_of(root, todo, ICAL_COMPLETED_PROPERTY)) task.fields.completed_at = local_text(*at);
  const auto created = time_of(root, todo, ICAL_CREATED_PROPERTY);
  const auto stamp = time_of(root, todo, ICAL_DTSTAMP_PROPERTY);
  task.has_created = created.has_value();
  if (created) task.fields.created_at = local_text(*created);
  else if (stamp) task.fields.created_at = local_text(*stamp);
  task.modified = time_of(root, todo, ICAL_LASTMODIFIED_PROPERTY);
  if (!task.modified) task.modified = stamp;
  for (icalproperty* link = icalcomponent_get_first_property(todo, ICAL_RELATEDTO_PROPERTY); link;
       link = icalcomponent_get_next_property(todo, ICAL_RELATEDTO_PROPERTY)) {
    const char* value = icalproperty_get_relatedto(link);
    if (!value || !*value || task.uid == value) continue;
    const icalparameter_reltype type = reltype(link);
    if (type == ICAL_RELTYPE_PARENT && !task.fields.parent_id) task.fields.parent_id = value;
    if (type == ICAL_RELTYPE_CHILD) task.children.emplace_back(value);
  }
  task.fields.order_index = order_of(todo);
  return task;
}

// ----------------------------------------------------------------- patching
//
// Edits are made on the item's content lines: libical reads the item and writes
// each new property line, and every line Brimla does not own is kept byte for
// byte (libical's own writer would split CATEGORIES, re-escape values and drop
// what it cannot read).

struct Line {
  std::string raw;   // physical lines with their line breaks
  std::string name;  // property name, upper case ("BEGIN", "SUMMARY", ...)
  std::string value; // for BEGIN/END: the component name, upper case
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The logical text of a line (unfolded, without its line break).
std::string unfolded(const Line& line) {
  std::string text;
  for (std::size_t i = 0; i < line.raw.size(); ++i) {
    if (line.raw[i] == '\r') continue;
    if (line.raw[i] == '\n') {
      if (i + 1 < line.raw.size() && (line.raw[i + 1] == ' ' || line.raw[i + 1] == '\t')) ++i;
      continue;
    }
    text += line.raw[i];
  }
  return text;
}

// Content lines with their continuation lines folded in. Names are read from the
// unfolded line (a fold may split one); BEGIN and END are component tags only
// with a value, as libical reads them (a bare "BEGIN" is a broken line to it).
std::vector<Line> content_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view physical = text.substr(at, end - at);
    if ((physical[0] == ' ' || physical[0] == '\t') && !lines.empty()) lines.back().raw += physical;
    else lines.push_back(Line{std::string(physical), {}, {}});
    at = end;
  }
  for (Line& line : lines) {
    const std::string logical = unfolded(line);
    const std::size_t stop = logical.find_first_of(";:");
    line.name = upper(std::string_view(logical).substr(0, stop));
    if (line.name != "BEGIN" && line.name != "END") continue;
    const std::size_t colon = logical.find(':');
    if (stop == std::string::npos) line.name.clear();
    else if (colon != std::string::npos) line.value = upper(std::string_view(logical).substr(colon + 1));
  }
  return lines;
}

// The master VTODO's own lines (not those of its alarms) within `lines`.
struct TodoBlock {
  std::size_t begin = 0, end = 0;  // BEGIN:VTODO and END:VTODO
  std::size_t insert_at = 0;       // before the first sub-component, else before END
};

std::optional<TodoBlock> master_block(const std::vector<Line>& lines) {
  std::size_t depth = 0;  // 1 inside the calendar, 2 inside one of its components
  std::optional<TodoBlock> open_block;
  bool recurrence = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.name == "BEGIN") {
      if (line.value.starts_with("VTODO") && depth == 1) {  // libical goes by the name's start
        open_block = TodoBlock{i, 0, 0};
        recurrence = false;
      } else if (open_block && depth == 2 && open_block->insert_at == 0) {
        open_block->insert_at = i;
      }
      ++depth;
    } else if (line.name == "END") {
      // Any END closes the innermost component, whatever name it gives: so
      // libical reads it, and the lines must land where libical looks. What
      // follows the calendar's own END is not part of what libical returns.
      if (depth == 0) continue;
      if (--depth == 0) break;
      if (open_block && depth == 1) {
        open_block->end = i;
        if (open_block->insert_at == 0) open_block->insert_at = i;
        if (!recurrence) return open_block;
        open_block.reset();
      }
    } else if (open_block && depth == 2 && line.name == "RECURRENCE-ID") {
      recurrence = true;
    }
  }
  return std::nullopt;
}

class LineEditor {
 public:
  LineEditor(std::vector<Line> lines, TodoBlock block) : lines_(std::move(lines)), block_(block) {}

  // Indices of the master's own lines named `name`.
  std::vector<std::size_t> find(std::string_view name) const {
    std::vector<std::size_t> found;
    int depth = 0;
    for (std::size_t i = block_.begin + 1; i < block_.end; ++i) {
      if (lines_[i].name == "BEGIN") ++depth;
      else if (lines_[i].name == "END") --depth;
      else if (depth == 0 && lines_[i].name == name && !removed(i)) found.push_back(i);
    }
    return found;
  }
  const Line& line(std::size_t index) const { return lines_[index]; }

  void replace(std::size_t index, std::string raw) { lines_[index].raw = std::move(raw); }
  void remove(std::size_t index) { lines_[index].raw.clear(), lines_[index].name.clear(); }
  void add(std::string raw) { added_ += raw; }
  // Replaces the first line named `name` with `raw`, or adds it.
  void put(std::string_view name, std::string raw) {
    const auto found = find(name);
    if (found.empty()) add(std::move(raw));
    else replace(found.front(), std::move(raw));
  }
  void remove_all(std::string_view name) {
    for (std::size_t index : find(name)) remove(index);
  }

  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i == block_.insert_at) out += added_;
      out += lines_[i].raw;
    }
    return out;
  }

 private:
  bool removed(std::size_t index) const { return lines_[index].raw.empty(); }
  std::vector<Line> lines_;
  TodoBlock block_;
  std::string added_;
};

// The content line libical writes for `property` (folded, CRLF); frees it.
std::string written(icalproperty* property) {
  Property owned(property);
  return take_text(icalproperty_as_ical_string_r(owned.get()));
}

std::string utc_line(icalproperty_kind kind, TimePoint when) {
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, icalvalue_new_datetime(icaltime_from_timet_with_zone(
                                       std::chrono::system_clock::to_time_t(when), 0, icaltimezone_get_utc_timezone())));
  return written(property);
}

// `line` re-read by libical as its parser reads it within the item, or null:
// a property with a parameter it cannot read still counts there (a RELATED-TO
// with a broken parameter is still a parent link), so it must count here too.
Property reread(const Line& line) {
  const std::string text = "BEGIN:VCALENDAR\r\n" + unfolded(line) + "\r\nEND:VCALENDAR\r\n";
  Component root(icalparser_parse_string(text.c_str()));
  if (!root) return nullptr;
  for (icalproperty* property = icalcomponent_get_first_property(root.get(), ICAL_ANY_PROPERTY); property;
       property = icalcomponent_get_next_property(root.get(), ICAL_ANY_PROPERTY))
    if (icalproperty_isa(property) != ICAL_XLICERROR_PROPERTY) {
      icalcomponent_remove_property(root.get(), property);
      return Property(property);
    }
  return nullptr;
}

// Sets the lines that differ between `current` (the task as it reads) and
// `wanted`; `fresh` writes every field. Returns whether anything changed.
bool apply(LineEditor& editor, const Task& current, const QuestFields& wanted, bool fresh) {
  bool changed = false;
  if (fresh || wanted.title != current.fields.title) {
    const auto summaries = editor.find("SUMMARY");
    if (wanted.title.empty()) {
      editor.remove_all("SUMMARY");  // libical reads an empty SUMMARY as an error
    } else if (Property old = summaries.empty() ? nullptr : reread(editor.line(summaries.front()))) {
      icalproperty_set_summary(old.get(), wanted.title.c_str());  // keeps LANGUAGE and the like
      editor.replace(summaries.front(), written(old.release()));
    } else {
      editor.put("SUMMARY", written(icalproperty_new_summary(wanted.title.c_str())));
    }
    changed = true;
  }

  const bool completion_differs = wanted.completed != current.fields.completed ||
                                  (wanted.completed && wanted.completed_at != current.fields.completed_at);
  if (fresh || completion_differs) {
    const auto percent = editor.find("PERCENT-COMPLETE");
    if (wanted.completed) {
      editor.put("STATUS", written(icalproperty_new_status(ICAL_STATUS_COMPLETED)));
      if (const auto at = wanted.completed_at ? from_local_text(*wanted.completed_at) : std::nullopt)
        editor.put("COMPLETED", utc_line(ICAL_COMPLETED_PROPERTY, *at));
      if (!percent.empty()) editor.replace(percent.front(), written(icalproperty_new_percentcomplete(100)));
    } else {
      editor.put("STATUS", written(icalproperty_new_status(ICAL_STATUS_NEEDSACTION)));
      editor.remove_all("COMPLETED");
      if (!percent.empty()) {
        Property old = reread(editor.line(percent.front()));
        if (!old || icalproperty_get_percentcomplete(old.get()) >= 100)
          editor.replace(percent.front(), written(icalproperty_new_percentcomplete(0)));
      }
    }
    changed = true;
  }

  if ((fresh || current.has_created) && wanted.created_at != current.fields.created_at)
    if (const auto at = from_local_text(wanted.created_at)) {
      editor.put("CREATED", utc_line(ICAL_CREATED_PROPERTY, *at));
      changed = true;
    }

  if (fresh || wanted.parent_id != current.fields.parent_id) {
    // Only the parent links go; SIBLING, CHILD and other kinds stay.
    for (std::size_t index : editor.find("RELATED-TO")) {
      Property link = reread(editor.line(index));
      if (link && reltype(link.get()) == ICAL_RELTYPE_PARENT) editor.remove(index);
    }
    if (wanted.parent_id) {
      icalproperty* link = icalproperty_new_relatedto(wanted.parent_id->c_str());
      icalproperty_add_parameter(link, icalparameter_new_reltype(ICAL_RELTYPE_PARENT));
      editor.add(written(link));
    }
    changed = true;
  }

  if (fresh || wanted.order_index != current.fields.order_index) {
    icalproperty* order = icalproperty_new_x(std::to_string(wanted.order_index).c_str());
    icalproperty_set_x_name(order, std::string(kSortOrder).c_str());
    editor.put(kSortOrder, written(order));
    changed = true;
  }
  return changed;
}

void stamp(LineEditor& editor, int sequence, TimePoint now, TimePoint modified) {
  editor.put("SEQUENCE", written(icalproperty_new_sequence(sequence)));
  editor.put("LAST-MODIFIED", utc_line(ICAL_LASTMODIFIED_PROPERTY, modified));
  editor.put("DTSTAMP", utc_line(ICAL_DTSTAMP_PROPERTY, now));
}

std::optional<LineEditor> editor_for(std::string_view text) {
  auto lines = content_lines(text);
  auto block = master_block(lines);
  if (!block) return std::nullopt;
  return LineEditor(std::move(lines), *block);
}

// The value part of a logical line: after the first ":" outside quotes.
std::string_view raw_value(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return line.substr(i + 1);
  }
  return {};
}

// The task with its title exactly as written: libical's parser trims the
// blanks around a value, its value reader keeps them.
Task read_exactly(const Calendar& calendar, const LineEditor& editor) {
  Task task = read_task(calendar.root.get(), calendar.todo);
  const auto summaries = editor.find("SUMMARY");
  if (summaries.empty()) return task;
  const std::string line = unfolded(editor.line(summaries.front()));
  const std::string value(raw_value(line));
  if (icalvalue* decoded = icalvalue_new_from_string(ICAL_TEXT_VALUE, value.c_str())) {
    if (const char* title = icalvalue_get_text(decoded)) task.fields.title = title;
    icalvalue_free(decoded);
  }
  return task;
}

}  // namespace

Item parse(std::string_view text) {
  Calendar calendar;
  Item item;
  auto [kind, reason] = open(text, calendar);
  item.kind = kind;
  item.reason = std::move(reason);
  if (kind != ItemKind::task) return item;
  auto editor = editor_for(text);
  if (!editor) return Item{ItemKind::unparseable, {}, "no master VTODO"};
  item.task = read_exactly(calendar, *editor);
  return item;
}

namespace {

// Whether `text` reads as task `uid` with the fields a patch sets.
bool reads_as(std::string_view text, const std::string& uid, const QuestFields& wanted) {
  const Item item = parse(text);
  const QuestFields& read = item.task.fields;
  return item.kind == ItemKind::task && item.task.uid == uid && read.title == wanted.title &&
         read.completed == wanted.completed && read.parent_id == wanted.parent_id &&
         read.order_index == wanted.order_index;
}

}  // namespace

std::optional<Patched> patch(std::string_view text, const QuestFields& fields, TimePoint now, TimePoint modified) {
  Calendar calendar;
  if (open(text, calendar).first != ItemKind::task) return std::nullopt;
  auto editor = editor_for(text);
  if (!editor) return std::nullopt;
  const Task current = read_exactly(calendar, *editor);
  if (!apply(*editor, current, fields, false)) return Patched{std::string(text), false};
  const bool has_sequence = icalcomponent_get_first_property(calendar.todo, ICAL_SEQUENCE_PROPERTY) != nullptr;
  stamp(*editor, has_sequence ? icalcomponent_get_sequence(calendar.todo) + 1 : 1, now, modified);
  // Where libical reads a broken item otherwise than its lines say (nesting,
  // names it reads loosely) without a word, the result would not read back as
  // meant: an item left as it was is better than one that changes the quest on
  // its way back.
  std::string patched = editor->text();
  if (!reads_as(patched, current.uid, fields)) return std::nullopt;
  return Patched{std::move(patched), true};
}

std::string create(std::string_view uid, const QuestFields& fields, TimePoint now, TimePoint modified) {
  quiet_libical();
  const std::string id(uid);
  Component root(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(root.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(root.get(), icalproperty_new_prodid("-//Brimla//Brimla//EN"));
  icalcomponent* todo = icalcomponent_new(ICAL_VTODO_COMPONENT);
  icalcomponent_add_component(root.get(), todo);
  icalcomponent_add_property(todo, icalproperty_new_uid(id.c_str()));
  auto editor = editor_for(take_text(icalcomponent_as_ical_string_r(root.get())));
  Task blank;
  blank.uid = id;
  apply(*editor, blank, fields, true);
  stamp(*editor, 0, now, modified);
  return editor->text();
}

std::string foreign_digest(std::string_view text) {
  Calendar calendar;
  if (open(text, calendar).first != ItemKind::task) return {};
  icalcomponent* todo = calendar.todo;
  std::vector<icalproperty*> owned;
  for (icalproperty* property = icalcomponent_get_first_property(todo, ICAL_ANY_PROPERTY); property;
       property = icalcomponent_get_next_property(todo, ICAL_ANY_PROPERTY)) {
    switch (icalproperty_isa(property)) {
      case ICAL_SUMMARY_PROPERTY: case ICAL_STATUS_PROPERTY: case ICAL_COMPLETED_PROPERTY:
      case ICAL_PERCENTCOMPLETE_PROPERTY: case ICAL_CREATED_PROPERTY: case ICAL_SEQUENCE_PROPERTY:
      case ICAL_LASTMODIFIED_PROPERTY: case ICAL_DTSTAMP_PROPERTY:
        owned.push_back(property);
        break;
      case ICAL_RELATEDTO_PROPERTY:
        if (reltype(property) == ICAL_RELTYPE_PARENT) owned.push_back(property);
        break;
      case ICAL_X_PROPERTY: {
        const char* name = icalproperty_get_x_name(property);
        if (name && same_name(name, kSortOrder)) owned.push_back(property);
        break;
      }
      default:
        break;
    }
  }
  for (icalproperty* property : owned) {
    icalcomponent_remove_property(todo, property);
    icalproperty_free(property);
  }
  return take_text(icalcomponent_as_ical_string_r(calendar.root.get()));
}

}  // namespace brimla::sync::ical
