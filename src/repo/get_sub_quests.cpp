/*
 * Lists one parent's direct sub-quests by giving read_quest_list a candidate query, with the
 * parent id bound as ?1.
 */
#include "repo/get_sub_quests.h"

#include "repo/step_messages.h"

namespace brimla::repo {

namespace {

// The sub-quests of ?1 are the candidates.
constexpr std::string_view kSubQuests =
    "WITH candidates(id) AS MATERIALIZED (SELECT id FROM quests WHERE parent_id IS ?1)";

}  // namespace

std::expected<QuestList, std::string> get_sub_quests(db::Pool& pool, std::string_view parent_id) {
  // Only roll-up looks at the day flags, so constant "0" expressions fill those columns here.
  return read_quest_list(pool,
                         ListShape{.candidates = kSubQuests, .on_day = "0", .by_day = "0", .roll_up = false,
                                   .completed = std::nullopt, .ties_by_id = false, .failure = kFetchSubQuestsFailed},
                         parent_id);
}

}  // namespace brimla::repo
