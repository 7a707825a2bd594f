#include "repo/get_quests.h"

#include "repo/json_fields.h"
#include "repo/step_messages.h"

namespace brimla {

namespace {

// Today's list: a top-level quest is a candidate by its own values when they
// put it on the day (completed on it, or open and created by then); roll-up of
// its sub-quests may take it off again, or put on a quest that is no candidate
// (seen on its sub-quests).
constexpr std::string_view kToday =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id, "
    "parent_id IS NULL AND (DATE(completed_at) = DATE(?1) OR (completed_at IS NULL AND DATE(created_at) <= DATE(?1))) "
    "AS own, DATE(completed_at) = DATE(?1) AS on_day, "
    "CASE WHEN parent_id IS NULL THEN DATE(created_at) <= DATE(?1) END AS by_day "
    "FROM quests WHERE parent_id IS NOT NULL OR own OR id IN (SELECT value FROM json_each(?2))";

// Another day: the top-level quests completed on it, as stored.
constexpr std::string_view kAnotherDay =
    "SELECT id, title, completed, created_at, completed_at, order_index, parent_id, "
    "parent_id IS NULL AND DATE(completed_at) = DATE(?1) AS own, 0 AS on_day, 0 AS by_day "
    "FROM quests WHERE parent_id IS NOT NULL OR own OR id IN (SELECT value FROM json_each(?2))";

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
    return read_quest_list(pool, ListShape{.sql = kAnotherDay, .roll_up = false, .completed = std::nullopt,
                                           .ties_by_id = false, .failure = kFetchQuestsFailed},
                           day);
  ListShape shape{
      .sql = kToday, .roll_up = true, .completed = std::nullopt, .ties_by_id = true, .failure = kFetchQuestsFailed};
  for (const Filter& entry : kFilters)
    if (entry.filter == request.filter) shape.completed = entry.completed;
  return read_quest_list(pool, shape, day);
}

}  // namespace repo
}  // namespace brimla
