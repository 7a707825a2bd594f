#pragma once
// The merge: a pure function from the last synced state (base), the quests in
// brimla.sqlite (local) and the tasks on the server (remote) to a plan of what
// to write where. Field groups (title, completion, created, parent, order) merge
// on their own: a group changed on one side takes that side's value; changed on
// both to different values, the later change wins (the server's LAST-MODIFIED
// against the time the quest service changed the quest; a tie goes to the
// server). Deleted on one side and changed on the other, the quest comes back
// with the change, and so do its deleted ancestors.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sync/fields.h"
#include "sync/time.h"

namespace brimla::sync {

struct LocalSide {
  QuestFields fields;                   // as stored in brimla.sqlite
  std::optional<TimePoint> changed_at;  // last change by the quest service; unknown: now
};

struct RemoteSide {
  QuestFields fields;                  // as the server's task reads
  std::optional<TimePoint> modified;   // LAST-MODIFIED (else DTSTAMP); unknown: older than any local change
  bool foreign_changed = false;        // something outside Brimla's fields changed since base
};

struct MergeItem {
  std::string id;
  std::optional<QuestFields> base;   // nullopt: never synced
  bool detached = false;             // stored top-level while base.parent_id names its parent
  std::optional<LocalSide> local;    // nullopt: not in brimla.sqlite
  std::optional<RemoteSide> remote;  // nullopt: not on the server
};

enum class ServerStep { none, create, update, remove };
enum class LocalStep { none, insert, update, remove };

struct ItemPlan {
  std::string id;
  std::optional<QuestFields> result;        // the quest after the sync (server's view); nullopt: gone
  ServerStep server = ServerStep::none;
  LocalStep local = LocalStep::none;
  std::optional<std::string> local_parent;  // parent stored in brimla.sqlite: result's, unless not
                                            // among the quests or in a cycle (then top-level)
  bool detached = false;                    // result names a parent that local_parent leaves out
  bool merged = false;                      // changed on both sides since base

  // The row brimla.sqlite should hold (result with local_parent).
  std::optional<QuestFields> local_fields() const;
};

// One plan per item, ordered by id. `now` stands for unknown local change times.
// Deterministic: the same input gives the same plan.
std::vector<ItemPlan> merge(std::span<const MergeItem> items, TimePoint now);

}  // namespace brimla::sync
