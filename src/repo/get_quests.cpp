#include "repo/get_quests.h"

#include "repo/json_fields.h"
#include "repo/step_messages.h"

namespace brimla {

namespace {

// The day ?1 as DATE() gives it, and `lo`, a bound that spares most rows the
// DATE() of their completed_at: a text whose DATE() is the day sorts before
// "20" (years before 2000, a number written with a sign, a space or a point
// early) or on or after `lo`, the day a week earlier (an ISO stamp moves a few
// days at most: day 31 of a shorter month, hour 24, an offset; a Julian day
// number and "now" sort after it). For days from the year 2700 on, or no day,
// `lo` is empty and every row is looked at.
#define BRIMLA_DAY \
  "WITH day(d, lo) AS (SELECT DATE(?1), CASE WHEN DATE(?1) < '2700' THEN DATE(?1, '-7 days') ELSE '' END), "
#define BRIMLA_COMPLETED_ON_DAY "((completed_at >= lo OR completed_at < '20') AND DATE(completed_at) = d)"

// Today's list: the top-level quests on the day by their own values (completed
// on it, or open and created by then), and those that roll-up could put on it:
// a sub-quest completed on the day, or completed without a time.
constexpr std::string_view kToday =
    BRIMLA_DAY
    "picked(id) AS (SELECT IFNULL(parent_id, id) FROM quests, day WHERE " BRIMLA_COMPLETED_ON_DAY
    " OR (completed_at IS NULL AND CASE WHEN parent_id IS NULL THEN DATE(created_at) <= d ELSE completed IS NOT 0 "
    "END)), "
    "candidates(id) AS MATERIALIZED (SELECT quests.id FROM picked CROSS JOIN quests ON quests.id = picked.id "
    "WHERE quests.parent_id IS NULL)";

// Another day: the top-level quests completed on it, as stored.
constexpr std::string_view kAnotherDay =
    BRIMLA_DAY
    "candidates(id) AS MATERIALIZED (SELECT id FROM quests, day WHERE parent_id IS NULL AND "
    BRIMLA_COMPLETED_ON_DAY ")";

#undef BRIMLA_COMPLETED_ON_DAY
#undef BRIMLA_DAY

struct Filter {
  std::string_view filter;
  std::int64_t completed;
};

constexpr Filter kFilters[] = {{"pending", 0}, {"completed", 1}};

}  // namespace

std::expected<GetQuestsRequest, std::string> GetQuestsRequest::from_json(const nlohmann::ordered_json& value) {
  if (auto object = json_fields::expect_object(value); !object) return std::unexpected(object.error());
  auto date = json_fields::optional_string(value, "date");
  if (!date) return std::unexpected(date.error());
  auto filter = json_fields::required_string(value, "filter");
  if (!filter) return std::unexpected(filter.error());
  return GetQuestsRequest{.date = std::move(*date), .filter = std::move(*filter)};
}

namespace repo {

std::expected<QuestList, std::string> get_quests(db::Pool& pool, const GetQuestsRequest& request, const Clock& clock) {
  const std::string today = local_day(clock());
  const std::string& day = request.date ? *request.date : today;
  if (day != today)
    return read_quest_list(pool,
                           ListShape{.candidates = kAnotherDay, .on_day = "0", .by_day = "0", .roll_up = false,
                                     .completed = std::nullopt, .ties_by_id = false, .failure = kFetchQuestsFailed},
                           day);
  ListShape shape{.candidates = kToday,
                  .on_day = "DATE(completed_at) = (SELECT d FROM day)",
                  .by_day = "DATE(created_at) <= (SELECT d FROM day)",
                  .roll_up = true,
                  .completed = std::nullopt,
                  .ties_by_id = true,
                  .failure = kFetchQuestsFailed};
  for (const Filter& entry : kFilters)
    if (entry.filter == request.filter) shape.completed = entry.completed;
  return read_quest_list(pool, shape, day);
}

}  // namespace repo
}  // namespace brimla
