/*
 * Checks how ical::parse, patch, create and foreign_digest turn calendar text into quest fields
 * and back. A typical test parses a text, alters the QuestFields, has patch write them into the
 * text and parses the result again. lines() undoes folding so that expectations can name whole
 * content lines, and foreign_lines() picks out those that sync must leave alone. Calendar times
 * are mostly UTC while QuestFields hold local wall-clock strings, so a test that depends on them
 * fixes the zone with ScopedTimeZone before its first ical call.
 */
#include "sync/ical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sync/support.h"

namespace brimla::sync {
namespace {

using testing_support::ScopedTimeZone;
using testing_support::utc_instant;

// A task as another app writes it: foreign properties, parameters and an alarm.
constexpr const char* kForeign =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//Phone//Tasks 1.0//EN\r\n"
    "BEGIN:VTODO\r\n"
    "UID:task-1@phone.example\r\n"
    "DTSTAMP:20250310T080000Z\r\n"
    "CREATED:20250301T090000Z\r\n"
    "LAST-MODIFIED:20250309T100000Z\r\n"
    "SUMMARY;LANGUAGE=en:  Buy milk, eggs; bread  \r\n"
    "DESCRIPTION:Two litres\\nthe good one\r\n"
    "DUE;VALUE=DATE:20250320\r\n"
    "PRIORITY:1\r\n"
    "CATEGORIES:home,errands\r\n"
    "RELATED-TO:parent-9\r\n"
    "RELATED-TO;RELTYPE=SIBLING:sister-3\r\n"
    "X-APPLE-SORT-ORDER:-42\r\n"
    "X-PHONE-COLOUR;X-SHADE=dark:teal\r\n"
    "SEQUENCE:4\r\n"
    "STATUS:NEEDS-ACTION\r\n"
    "BEGIN:VALARM\r\n"
    "ACTION:DISPLAY\r\n"
    "DESCRIPTION:Reminder\r\n"
    "TRIGGER:-PT15M\r\n"
    "END:VALARM\r\n"
    "END:VTODO\r\n"
    "END:VCALENDAR\r\n";

// Wraps `body` in a calendar with one task whose UID is u1, so RELATED-TO:u1 in a body is a link
// to itself. `extra` lands before BEGIN:VTODO, the place for a sibling component such as a
// VTIMEZONE. Both must end their last line with CRLF, or the next BEGIN or END is glued to it.
std::string todo(const std::string& body, const std::string& extra = "") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//T//EN\r\n" + extra + "BEGIN:VTODO\r\nUID:u1\r\n" + body +
         "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// Content lines of a text, unfolded, in order.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // Only CRLF separates lines here. A text with bare LF comes back as one line, so the tests on LF
  // texts compare the whole text or the parsed fields instead.
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // A leading blank or tab marks a folded line: that one character goes and the rest joins the
    // line before, so "SUMM" and " ARY:a" give "SUMMARY:a". Empty lines are dropped.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !out.empty()) out.back() += line.substr(1);
    else if (!line.empty()) out.push_back(line);
    at = end + 2;
  }
  return out;
}

// Looks for a name that sync maps or stamps itself. A colon, a semicolon or the end must follow
// it, so STATUS:x matches and STATUSES:x does not. The component is not considered: a SUMMARY
// inside an alarm counts as owned too. So does a SIBLING link, whose survival is therefore checked
// by the expected lines of the parent cases.
bool owned(const std::string& line) {
  for (const char* name : {"SUMMARY", "STATUS", "COMPLETED", "PERCENT-COMPLETE", "CREATED", "RELATED-TO",
                           "X-APPLE-SORT-ORDER", "SEQUENCE", "LAST-MODIFIED", "DTSTAMP"}) {
    const std::string prefix(name);
    if (line.rfind(prefix, 0) == 0 && (line.size() == prefix.size() || line[prefix.size()] == ':' ||
                                       line[prefix.size()] == ';'))
      return true;
  }
  return false;
}

std::vector<std::string> foreign_lines(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : lines(text))
    if (!owned(line)) out.push_back(line);
  return out;
}

// Looser than owned(): nothing is asked of the character after the prefix, and lines of nested
// components are returned as well.
std::vector<std::string> with_prefix(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& line : lines(text))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// CREATED is 09:00 UTC and Berlin is one hour ahead on 1 March, hence 10:00. The title keeps its
// outer blanks and its unescaped comma and semicolon. A RELATED-TO without RELTYPE is the parent
// link, and `modified` comes from LAST-MODIFIED although DTSTAMP is a day later.
TEST(Ical, ReadsTheMappedFieldsOfAForeignTask) {
  ScopedTimeZone zone("Europe/Berlin");
  const auto item = ical::parse(kForeign);
  ASSERT_EQ(item.kind, ical::ItemKind::task) << item.reason;
  EXPECT_EQ(item.task.uid, "task-1@phone.example");
  EXPECT_EQ(item.task.fields.title, "  Buy milk, eggs; bread  ");
  EXPECT_FALSE(item.task.fields.completed);
  EXPECT_EQ(item.task.fields.completed_at, std::nullopt);
  EXPECT_EQ(item.task.fields.created_at, "2025-03-01 10:00:00");
  EXPECT_TRUE(item.task.has_created);
  EXPECT_EQ(item.task.fields.parent_id, "parent-9");
  EXPECT_EQ(item.task.fields.order_index, -42);
  EXPECT_EQ(item.task.modified, utc_instant(2025, 3, 9, 10, 0, 0));
}

// `fields` is filled by position: title, completed, completed_at, created_at, parent_id,
// order_index. An empty created_at is expected where a task has neither CREATED nor DTSTAMP.
struct ReadCase {
  const char* name;
  std::string text;
  ical::ItemKind kind;
  QuestFields fields;  // compared when kind is task
  std::vector<std::string> children = {};
};

TEST(Ical, ReadsEachFormOfTheMappedProperties) {
  ScopedTimeZone zone("Europe/Berlin");
  // A zone that the calendar defines itself, at a constant three hours ahead of UTC. 03:00 there
  // is 00:00 UTC and 01:00 in Berlin in January; a time read as floating would stay 03:00 and fail
  // the case.
  const std::string berlin_zone =
      "BEGIN:VTIMEZONE\r\nTZID:Custom/Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  // STATUS decides completion when present: IN-PROCESS with a COMPLETED time is open and the time
  // is dropped. Without STATUS, a COMPLETED time is enough. Midnight in New York in January is
  // 05:00 UTC, so 06:00 in Berlin. A foreign value may be broken (DUE:tomorrow), but a broken
  // COMPLETED makes the whole item unparseable. A sort order that is not an integer reads as 0,
  // and a valid one may exceed 32 bits.
  const std::vector<ReadCase> cases = {
      {"completed in UTC, summer time here", todo("DTSTAMP:20250701T000000Z\r\nSUMMARY:a\r\nSTATUS:COMPLETED\r\n"
                                                   "COMPLETED:20250701T120000Z\r\n"),
       ical::ItemKind::task, {"a", true, "2025-07-01 14:00:00", "2025-07-01 02:00:00", std::nullopt, 0}},
      {"completed without a time", todo("SUMMARY:a\r\nSTATUS:COMPLETED\r\n"), ical::ItemKind::task,
       {"a", true, std::nullopt, "", std::nullopt, 0}},
      {"a COMPLETED time without STATUS", todo("SUMMARY:a\r\nCOMPLETED:20250101T000000Z\r\n"), ical::ItemKind::task,
       {"a", true, "2025-01-01 01:00:00", "", std::nullopt, 0}},
      {"another status with a COMPLETED time is open",
       todo("SUMMARY:a\r\nSTATUS:IN-PROCESS\r\nCOMPLETED:20250101T000000Z\r\n"), ical::ItemKind::task,
       {"a", false, std::nullopt, "", std::nullopt, 0}},
      {"COMPLETED in a zone of the item", todo("SUMMARY:a\r\nCOMPLETED;TZID=Custom/Zone:20250101T030000\r\n", berlin_zone),
       ical::ItemKind::task, {"a", true, "2025-01-01 01:00:00", "", std::nullopt, 0}},
      {"COMPLETED in a known zone", todo("SUMMARY:a\r\nCOMPLETED;TZID=America/New_York:20250101T000000\r\n"),
       ical::ItemKind::task, {"a", true, "2025-01-01 06:00:00", "", std::nullopt, 0}},
      {"floating COMPLETED is local", todo("SUMMARY:a\r\nCOMPLETED:20250101T080000\r\n"), ical::ItemKind::task,
       {"a", true, "2025-01-01 08:00:00", "", std::nullopt, 0}},
      {"no SUMMARY, CREATED from DTSTAMP", todo("DTSTAMP:20250102T030405Z\r\n"), ical::ItemKind::task,
       {"", false, std::nullopt, "2025-01-02 04:04:05", std::nullopt, 0}},
      {"explicit PARENT, CHILD links listed, SIBLING ignored",
       todo("SUMMARY:a\r\nRELATED-TO;RELTYPE=SIBLING:s\r\nRELATED-TO;RELTYPE=CHILD:c1\r\n"
            "RELATED-TO;RELTYPE=PARENT:p\r\nRELATED-TO;RELTYPE=CHILD:c2\r\n"),
       ical::ItemKind::task, {"a", false, std::nullopt, "", "p", 0}, {"c1", "c2"}},
      {"a link to itself is no parent", todo("SUMMARY:a\r\nRELATED-TO:u1\r\n"), ical::ItemKind::task,
       {"a", false, std::nullopt, "", std::nullopt, 0}},
      {"a sort order that is not an integer", todo("SUMMARY:a\r\nX-APPLE-SORT-ORDER:1.5\r\n"), ical::ItemKind::task,
       {"a", false, std::nullopt, "", std::nullopt, 0}},
      {"a large sort order", todo("SUMMARY:a\r\nX-APPLE-SORT-ORDER:736012345678\r\n"), ical::ItemKind::task,
       {"a", false, std::nullopt, "", std::nullopt, 736012345678}},
      {"an event", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTAMP:20250101T000000Z\r\n"
                   "DTSTART:20250101T000000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
       ical::ItemKind::other, {}},
      {"a journal", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VJOURNAL\r\nUID:j\r\n"
                    "DTSTAMP:20250101T000000Z\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n",
       ical::ItemKind::other, {}},
      {"no UID", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VTODO\r\nSUMMARY:a\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
       ical::ItemKind::unparseable, {}},
      {"not iCalendar", "<html>nope</html>", ical::ItemKind::unparseable, {}},
      {"a broken foreign date is kept, not read", todo("SUMMARY:a\r\nDUE:tomorrow\r\n"), ical::ItemKind::task,
       {"a", false, std::nullopt, "", std::nullopt, 0}},
      {"an empty SUMMARY", todo("SUMMARY:\r\n"), ical::ItemKind::task, {"", false, std::nullopt, "", std::nullopt, 0}},
      {"a broken COMPLETED", todo("SUMMARY:a\r\nCOMPLETED:soon\r\n"), ical::ItemKind::unparseable, {}},
      {"two masters", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VTODO\r\nUID:a\r\nEND:VTODO\r\n"
                      "BEGIN:VTODO\r\nUID:a\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
       ical::ItemKind::unparseable, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto item = ical::parse(c.text);
    ASSERT_EQ(item.kind, c.kind) << item.reason;
    if (c.kind != ical::ItemKind::task) continue;
    EXPECT_EQ(item.task.fields, c.fields);
    EXPECT_EQ(item.task.children, c.children);
  }
}

// Each case starts from the fields parsed out of kForeign and changes one aspect. `now` must land
// in DTSTAMP and `modified` in LAST-MODIFIED; the two instants differ, so a swap would show.
TEST(Ical, PatchChangesOnlyOwnPropertiesAndStampsTheUpload) {
  ScopedTimeZone zone("Europe/Berlin");
  const auto now = utc_instant(2025, 3, 12, 7, 0, 0);
  const auto modified = utc_instant(2025, 3, 11, 18, 30, 0);
  QuestFields fields = ical::parse(kForeign).task.fields;

  struct Case {
    const char* name;
    void (*change)(QuestFields&);
    std::vector<std::pair<std::string, std::vector<std::string>>> expected;  // prefix -> lines
  };
  // A new title keeps the LANGUAGE parameter and gets its comma escaped. 19:00 in Berlin on 11
  // March is 18:00 UTC. For a new parent the old link goes and one with an explicit RELTYPE=PARENT
  // follows the SIBLING link, which both parent cases must keep.
  const std::vector<Case> cases = {
      {"rename", [](QuestFields& f) { f.title = "Buy oat milk,  eggs"; },
       {{"SUMMARY", {"SUMMARY;LANGUAGE=en:Buy oat milk\\,  eggs"}}, {"STATUS", {"STATUS:NEEDS-ACTION"}}}},
      {"complete", [](QuestFields& f) { f.completed = true, f.completed_at = "2025-03-11 19:00:00"; },
       {{"STATUS", {"STATUS:COMPLETED"}}, {"COMPLETED", {"COMPLETED:20250311T180000Z"}}}},
      {"move under another parent", [](QuestFields& f) { f.parent_id = "parent-10"; },
       {{"RELATED-TO", {"RELATED-TO;RELTYPE=SIBLING:sister-3", "RELATED-TO;RELTYPE=PARENT:parent-10"}}}},
      {"make top-level", [](QuestFields& f) { f.parent_id.reset(); },
       {{"RELATED-TO", {"RELATED-TO;RELTYPE=SIBLING:sister-3"}}}},
      {"reorder", [](QuestFields& f) { f.order_index = 3; }, {{"X-APPLE-SORT-ORDER", {"X-APPLE-SORT-ORDER:3"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuestFields wanted = fields;
    c.change(wanted);
    const auto patched = ical::patch(kForeign, wanted, now, modified);
    ASSERT_TRUE(patched);
    ASSERT_TRUE(patched->changed);
    EXPECT_EQ(foreign_lines(patched->text), foreign_lines(kForeign));
    for (const auto& [prefix, expected] : c.expected) {
      std::vector<std::string> got;
      for (auto& line : lines(patched->text))
        if (line.rfind(prefix, 0) == 0 && (line[prefix.size()] == ':' || line[prefix.size()] == ';')) got.push_back(line);
      EXPECT_EQ(got, expected);
    }
    // The text had SEQUENCE:4, and a patch that changes something raises it by one. CREATED below
    // stays as it was written.
    EXPECT_EQ(with_prefix(patched->text, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:5"});
    EXPECT_EQ(with_prefix(patched->text, "LAST-MODIFIED"), std::vector<std::string>{"LAST-MODIFIED:20250311T183000Z"});
    EXPECT_EQ(with_prefix(patched->text, "DTSTAMP"), std::vector<std::string>{"DTSTAMP:20250312T070000Z"});
    EXPECT_EQ(with_prefix(patched->text, "CREATED"), std::vector<std::string>{"CREATED:20250301T090000Z"});
    EXPECT_EQ(ical::parse(patched->text).task.fields, wanted);
    // Only own properties and stamps differ between the two texts, and the digest must not react
    // to those.
    EXPECT_EQ(ical::foreign_digest(patched->text), ical::foreign_digest(kForeign));
  }
}

// Patching with the fields just parsed must hand the text back byte for byte, without a new
// DTSTAMP or SEQUENCE. Reopening removes COMPLETED, sets the percentage to 0 and writes
// SEQUENCE:1, as a missing number counts as 0.
TEST(Ical, ReopeningClearsCompletionAndUnchangedFieldsChangeNothing) {
  ScopedTimeZone zone("UTC");
  const auto now = utc_instant(2025, 3, 12, 7, 0, 0);
  const std::string done = todo(
      "DTSTAMP:20250101T000000Z\r\nSUMMARY:a\r\nSTATUS:COMPLETED\r\nCOMPLETED:20250105T000000Z\r\n"
      "PERCENT-COMPLETE:100\r\nDESCRIPTION:keep\r\n");
  const auto item = ical::parse(done);
  auto same = ical::patch(done, item.task.fields, now, now);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->text, done);

  QuestFields open = item.task.fields;
  open.completed = false;
  open.completed_at.reset();
  auto reopened = ical::patch(done, open, now, now);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(with_prefix(reopened->text, "STATUS"), std::vector<std::string>{"STATUS:NEEDS-ACTION"});
  EXPECT_EQ(with_prefix(reopened->text, "COMPLETED"), std::vector<std::string>{});
  EXPECT_EQ(with_prefix(reopened->text, "PERCENT-COMPLETE"), std::vector<std::string>{"PERCENT-COMPLETE:0"});
  EXPECT_EQ(with_prefix(reopened->text, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:1"});
  EXPECT_EQ(with_prefix(reopened->text, "DESCRIPTION"), std::vector<std::string>{"DESCRIPTION:keep"});
  auto reread = ical::parse(reopened->text).task.fields;
  EXPECT_EQ(reread.created_at, "2025-03-12 07:00:00");  // no CREATED: from the new DTSTAMP
  reread.created_at = open.created_at;
  EXPECT_EQ(reread, open);

  // A calendar without a task gives no result at all, which differs from a result with `changed`
  // false.
  EXPECT_FALSE(ical::patch("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", open, now, now));
}

// The input ends its lines with LF, and the lines patch writes end with CRLF, so the expected text
// shows which ones were touched. SUMMARY is replaced in place. SEQUENCE, LAST-MODIFIED and DTSTAMP
// are missing and get added before BEGIN:VALARM, since past that line they would belong to the
// alarm. The alarm's SUMMARY, the quoted colon and the odd fold must pass through unchanged.
TEST(Ical, PatchKeepsLinesLibicalCannotReadByteForByte) {
  ScopedTimeZone zone("UTC");
  const auto now = utc_instant(2025, 3, 12, 7, 0, 0);
  const std::string text =
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:x\nBEGIN:VTODO\nUID:u1\nSUMMARY:old\nDUE:tomorrow\n"
      "X-EMPTY:\nx-lower-case;param=\"a:b\":v\nDESCRIPTION:a very long description that was folded by \n"
      " its writer at an odd place\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT5M\nSUMMARY:alarm's own\nEND:VALARM\n"
      "END:VTODO\nEND:VCALENDAR\n";
  auto fields = ical::parse(text).task.fields;
  fields.title = "new";
  const auto patched = ical::patch(text, fields, now, now);
  ASSERT_TRUE(patched);
  const std::string expected =
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:x\nBEGIN:VTODO\nUID:u1\nSUMMARY:new\r\nDUE:tomorrow\n"
      "X-EMPTY:\nx-lower-case;param=\"a:b\":v\nDESCRIPTION:a very long description that was folded by \n"
      " its writer at an odd place\nSEQUENCE:1\r\nLAST-MODIFIED:20250312T070000Z\r\nDTSTAMP:20250312T070000Z\r\n"
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT5M\nSUMMARY:alarm's own\nEND:VALARM\nEND:VTODO\nEND:VCALENDAR\n";
  EXPECT_EQ(patched->text, expected);
}

TEST(Ical, AParentLinkLibicalReadsLooselyIsReplacedOrThePatchRefused) {
  ScopedTimeZone zone("UTC");
  const auto now = utc_instant(2025, 3, 12, 7, 0, 0);
  // A parameter libical cannot read still makes a parent link, and so it is
  // found and replaced. A blank before the colon libical reads past, the line
  // editor does not: the link could not be replaced, so nothing is patched.
  for (const auto& [link, replaced] : {std::pair{"RELATED-TO;BRO\xd4KEN:p", true}, {"RELATED-TO\t:p", false}}) {
    SCOPED_TRACE(link);
    const std::string text = std::string("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:x\nBEGIN:VTODO\nUID:u1\nSUMMARY:s\n") +
                             link + "\nEND:VTODO\nEND:VCALENDAR\n";
    auto fields = ical::parse(text).task.fields;
    ASSERT_EQ(fields.parent_id, "p");
    // Tries both dropping the parent and replacing it with q. If the old line stayed in a patched
    // text, reading it again could still find p.
    for (const auto& parent : {std::optional<std::string>(), std::optional<std::string>("q")}) {
      fields.parent_id = parent;
      const auto patched = ical::patch(text, fields, now, now);
      ASSERT_EQ(patched.has_value(), replaced);
      if (patched) {
        EXPECT_EQ(ical::parse(patched->text).task.fields.parent_id, parent);
      }
    }
  }
}

// END:VTODOX ends the task although the name does not match, and the later END:VTODO ends X-OTHER.
// The new parent link therefore has to go in before END:VTODOX. Placed before the END:VTODO that
// matches by name, it would fall into X-OTHER and the text read back would lack the parent.
TEST(Ical, AnEndOfAnyNameClosesTheTaskWhereLibicalClosesIt) {
  ScopedTimeZone zone("UTC");
  const auto now = utc_instant(2025, 3, 12, 7, 0, 0);
  const std::string text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VTODO\r\nUID:u1\r\nSUMMARY:old\r\nEND:VTODOX\r\n"
      "BEGIN:X-OTHER\r\nSUMMARY:other's\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
  auto fields = ical::parse(text).task.fields;
  ASSERT_EQ(fields.title, "old");
  fields.title = "new";
  fields.parent_id = std::string("p");
  const auto patched = ical::patch(text, fields, now, now);
  ASSERT_TRUE(patched);
  auto reread = ical::parse(patched->text).task.fields;
  reread.created_at = fields.created_at;  // none before: from the new DTSTAMP
  EXPECT_EQ(reread, fields);
  EXPECT_EQ(with_prefix(patched->text, "SUMMARY"), (std::vector<std::string>{"SUMMARY:new", "SUMMARY:other's"}));
}

// What create() writes, parse() must read back with the same UID and fields. The second case
// combines separators in the UID and the parent, non-ASCII letters, quotes, a backslash, a line
// break and a title of over 200 characters. In the third, 02:30 on 26 October 2025 happens twice
// in Berlin as the clocks go back: it is 00:30 or 01:30 UTC, and both read back as 02:30.
TEST(Ical, NewItemsCarryEveryFieldAndAnyUid) {
  ScopedTimeZone zone("Europe/Berlin");
  const auto now = utc_instant(2025, 3, 12, 7, 0, 0);
  const std::string long_title = std::string(200, 'x').append(" ünïcødé, \"quoted\"; a\\b\nsecond line");
  const std::vector<std::pair<std::string, QuestFields>> cases = {
      {"0195f0a0-1111-7aaa-8bbb-0123456789ab", {"Plain", false, std::nullopt, "2025-03-01 09:00:00", std::nullopt, 0}},
      {"a,b;c/d e%f@ü", {long_title, true,
                          "2025-03-02 10:11:12", "2025-03-01 09:00:00", "parent,with;odd chars", -7}},
      {"x", {"", false, std::nullopt, "2025-10-26 02:30:00", std::nullopt, 5}},
      {"y", {"  blanks around  ", false, std::nullopt, "2025-03-01 09:00:00", std::nullopt, 0}},
  };
  for (const auto& [uid, fields] : cases) {
    SCOPED_TRACE(uid);
    const std::string text = ical::create(uid, fields, now, now);
    const auto item = ical::parse(text);
    ASSERT_EQ(item.kind, ical::ItemKind::task) << item.reason << "\n" << text;
    EXPECT_EQ(item.task.uid, uid);
    EXPECT_EQ(item.task.fields, fields);
    EXPECT_EQ(with_prefix(text, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:0"});
    for (const auto& line : lines(text)) EXPECT_LE(line.size(), 75u * 40) << line;
  }
}

// Swaps "Two" for "Six" in DESCRIPTION, which is not an own property, so the digest must differ.
// Text that is not iCalendar gives an empty digest, so a readable calendar must give a non-empty
// one to be told apart.
TEST(Ical, ForeignDigestSeesChangesOutsideOwnProperties) {
  std::string changed(kForeign);
  changed.replace(changed.find("Two litres"), 3, "Six");
  EXPECT_NE(ical::foreign_digest(changed), ical::foreign_digest(kForeign));
  EXPECT_FALSE(ical::foreign_digest(kForeign).empty());
  EXPECT_EQ(ical::foreign_digest("garbage"), "");
}

}  // namespace
}  // namespace brimla::sync
