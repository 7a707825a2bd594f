#pragma once
// The sync's reads and writes of brimla.sqlite's quests table (schema as it is).
// Each call takes one pooled connection for its own duration only, never while
// the network is waited on.

#include <expected>
#include <string>
#include <vector>

#include "db/pool.h"
#include "sync/fields.h"

namespace brimla::sync {

// Every quest, ordered by id; an open quest reads without completed_at.
std::expected<std::vector<QuestRecord>, std::string> read_quests(db::Pool& pool);

struct LocalWrites {
  std::vector<QuestRecord> upserts;  // inserted or replaced, id kept
  std::vector<std::string> removals; // deleted (their sub-quests are in upserts or removals)
};

enum class LocalApply { applied, changed_meanwhile };

// In one write transaction: when the quests still read as `snapshot`, applies
// `writes` (parents may come after children) and checks every parent link
// before committing; otherwise changes nothing and answers changed_meanwhile.
// Fails with the database's message (nothing changed).
std::expected<LocalApply, std::string> apply_local(db::Pool& pool, const std::vector<QuestRecord>& snapshot,
                                                   const LocalWrites& writes);

}  // namespace brimla::sync
