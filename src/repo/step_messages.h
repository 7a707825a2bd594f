#pragma once
// The fixed messages of the quest commands' steps, as the page receives them:
// a failed step answers its message, then ": " and the cause where there is one
// (see step_error.h). These texts are part of the interface; keep them as they are.

#include <string_view>

namespace brimla {

// Reads.
inline constexpr std::string_view kFetchQuestsFailed = "Failed to fetch quests";         // get_quests, get_quest
inline constexpr std::string_view kFetchSubQuestsFailed = "Failed to fetch sub quests";  // the sub-quests of a list

// Writes.
inline constexpr std::string_view kCreateQuestFailed = "Failed to create a quest";         // add_quest
inline constexpr std::string_view kUpdateParentFailed = "Failed to update parent quest";   // add_quest
inline constexpr std::string_view kUpdateQuestFailed = "Failed to update quest";           // update_quest
inline constexpr std::string_view kDeleteQuestFailed = "Failed to delete quest";           // delete_quest
inline constexpr std::string_view kUpdatePositionFailed = "failed to update";              // update_quests_order

// Transactions of add_quest and update_quests_order.
inline constexpr std::string_view kBeginTransactionFailed = "failed to begin transaction";
inline constexpr std::string_view kCommitFailed = "Failed to commit transaction";

}  // namespace brimla
