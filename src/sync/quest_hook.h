#pragma once
// The sync's hook on the quest service: wraps the command dispatcher and, after
// each write command that succeeded (so committed), hands the ids of the quests
// it changed to `written`. Reads pass through untouched.

#include <functional>
#include <string>
#include <vector>

#include "host/dispatcher.h"

namespace brimla::sync {

// `written` runs on the command's thread after its reply was made, with the
// changed ids (add_quest: the new quest and the parent it reopened;
// update_quest, delete_quest: the quest; update_quests_order: every id).
host::Dispatcher with_write_hook(host::Dispatcher inner, std::function<void(std::vector<std::string>)> written);

}  // namespace brimla::sync
