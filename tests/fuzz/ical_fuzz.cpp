// A calendar object resource as a server may send it: read, patched with other
// fields and read again. Whatever the text, a task patches into a task that
// reads back with the fields it was given, and nothing else of it changes (or
// the patch is refused).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sync/ical.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setenv("TZ", "UTC", 1);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace brimla::sync;
  const auto item = ical::parse(text);
  const auto now = std::chrono::system_clock::from_time_t(1735689600);  // 2025-01-01
  if (item.kind != ical::ItemKind::task) {
    check(!ical::patch(text, QuestFields{}, now, now));
    return 0;
  }
  // Where libical reports errors (broken lines or nesting), or the text has a
  // CR outside a line break or a NUL, Brimla's line editor and libical may see
  // different structures: such an item must not crash the patch, but only a
  // well-formed one is held to what it reads back.
  bool well_formed = ical::foreign_digest(text).find("X-LIC-ERROR") == std::string::npos &&
                     text.find('\0') == std::string_view::npos;
  for (std::size_t at = text.find('\r'); well_formed && at != std::string_view::npos; at = text.find('\r', at + 1))
    well_formed = at + 1 < text.size() && text[at + 1] == '\n';
  QuestFields wanted = item.task.fields;
  wanted.title = "Fuzzed, title; with \\ odd  characters ";
  wanted.completed = !wanted.completed;
  wanted.completed_at = wanted.completed ? std::optional<std::string>("2025-01-02 03:04:05") : std::nullopt;
  wanted.parent_id = item.task.fields.parent_id ? std::nullopt : std::optional<std::string>("parent,1");
  wanted.order_index = item.task.fields.order_index + 1;
  const auto patched = ical::patch(text, wanted, now, now);
  // A patch that would not read back as meant is refused: never a wrong item.
  if (!well_formed || !patched) return 0;
  check(patched->changed);
  const auto again = ical::parse(patched->text);
  check(again.kind == ical::ItemKind::task);
  check(again.task.uid == item.task.uid);
  QuestFields read = again.task.fields;
  read.created_at = wanted.created_at;  // CREATED is only rewritten where the task had one
  check(read == wanted);
  check(ical::foreign_digest(patched->text) == ical::foreign_digest(text));
  return 0;
}
