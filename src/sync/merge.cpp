/*
 * Decides, without any I/O, what each side must write so that both end up with the same quests.
 * merge first settles every item on its own, through merge_fields when both sides have it, and
 * keeps the outcome in a map keyed by id. Passes over the whole map follow, since parents can only
 * be judged once every item has a first result: deleted ancestors are revived, then the locally
 * storable parent links are worked out and cycles cut. The steps for server and database are
 * derived last, by comparing the final results with what each side holds.
 */
#include "sync/merge.h"

#include <algorithm>
#include <map>
#include <set>

namespace brimla::sync {

namespace {

enum class Group { title, completion, created, parent, order };
constexpr Group kGroups[] = {Group::title, Group::completion, Group::created, Group::parent, Group::order};

bool same(Group group, const QuestFields& a, const QuestFields& b) {
  switch (group) {
    case Group::title: return a.title == b.title;
    // The flag and its time form one group, so a merge never pairs one side's completed with the
    // other side's completed_at.
    case Group::completion: return a.completed == b.completed && a.completed_at == b.completed_at;
    case Group::created: return a.created_at == b.created_at;
    case Group::parent: return a.parent_id == b.parent_id;
    case Group::order: return a.order_index == b.order_index;
  }
  return true;
}

void take(Group group, QuestFields& into, const QuestFields& from) {
  switch (group) {
    case Group::title: into.title = from.title; break;
    case Group::completion: into.completed = from.completed, into.completed_at = from.completed_at; break;
    case Group::created: into.created_at = from.created_at; break;
    case Group::parent: into.parent_id = from.parent_id; break;
    case Group::order: into.order_index = from.order_index; break;
  }
}

// The local quest as the merge compares it: a quest stored top-level only
// because its parent was unknown keeps that parent.
QuestFields effective_local(const MergeItem& item) {
  QuestFields fields = item.local->fields;
  // Without this the missing local parent would count as a local change and could erase the link
  // on the server.
  if (item.detached && !fields.parent_id && item.base) fields.parent_id = item.base->parent_id;
  return fields;
}

QuestFields merge_fields(const std::optional<QuestFields>& base, const QuestFields& local, TimePoint local_time,
                         const RemoteSide& remote) {
  QuestFields result = remote.fields;
  // The comparison is strict, so equal times leave the server's value in place.
  const bool local_later = !remote.modified || local_time > *remote.modified;
  for (const Group group : kGroups) {
    if (same(group, local, remote.fields)) continue;
    // Without a base both sides count as changed, so each differing group goes to the later side.
    const bool local_changed = !base || !same(group, local, *base);
    const bool remote_changed = !base || !same(group, remote.fields, *base);
    // Times matter only when both sides changed the group. With base title A, local B and remote
    // A, B is taken even if the server's task is newer.
    if (local_changed && (!remote_changed || local_later)) take(group, result, local);
  }
  return result;
}

struct Working {
  const MergeItem* item;
  ItemPlan plan;
  bool changed = false;  // someone did something to it since base
};

}  // namespace

std::optional<QuestFields> ItemPlan::local_fields() const {
  if (!result) return std::nullopt;
  QuestFields fields = *result;
  fields.parent_id = local_parent;
  return fields;
}

std::vector<ItemPlan> merge(std::span<const MergeItem> items, TimePoint now) {
  std::map<std::string, Working> all;
  for (const MergeItem& item : items) {
    Working working{&item, ItemPlan{}};
    working.plan.id = item.id;
    const auto local = item.local ? std::optional(effective_local(item)) : std::nullopt;
    const bool local_changed = local && (!item.base || *local != *item.base);
    // A change outside the quest fields counts too, so it keeps a task alive against a local
    // delete.
    const bool remote_changed =
        item.remote && (!item.base || item.remote->fields != *item.base || item.remote->foreign_changed);
    if (local && item.remote) {
      working.plan.result = merge_fields(item.base, *local, item.local->changed_at.value_or(now), *item.remote);
      working.plan.merged = item.base && local_changed && remote_changed;
    } else if (local) {
      // A synced quest that is unchanged here and gone from the server gets no result, which means
      // the delete wins.
      if (!item.base || local_changed) working.plan.result = *local;  // new, or changed against a delete
    } else if (item.remote) {
      if (!item.base || remote_changed) working.plan.result = item.remote->fields;
    }
    working.changed = local_changed || remote_changed;
    all.emplace(item.id, std::move(working));
  }

  // A quest that someone changed brings back its ancestors deleted on one side.
  std::vector<std::string> open;
  for (const auto& [id, working] : all)
    if (working.plan.result && working.changed) open.push_back(id);
  std::set<std::string> walked;
  while (!open.empty()) {
    const std::string id = std::move(open.back());
    open.pop_back();
    // Each id is walked once, which also ends the loop when parent links form a cycle.
    if (!walked.insert(id).second) continue;
    // Only ids that have a result are ever pushed, so the dereference is valid.
    const auto& parent_id = all.at(id).plan.result->parent_id;
    auto parent = parent_id ? all.find(*parent_id) : all.end();
    if (parent == all.end()) continue;
    Working& ancestor = parent->second;
    if (!ancestor.plan.result) {
      const MergeItem& item = *ancestor.item;
      if (item.local) ancestor.plan.result = effective_local(item);
      else if (item.remote) ancestor.plan.result = item.remote->fields;
      else continue;  // deleted on both sides: stays deleted
    }
    // Pushed even if it was not revived, because a deleted ancestor may sit above a parent that
    // survived unchanged.
    open.push_back(parent->first);
  }

  // The stored tree: parents that are not among the quests are left out, and
  // each cycle of parent links loses the link of its smallest id.
  for (auto& [id, working] : all)
    if (working.plan.result && working.plan.result->parent_id && all.contains(*working.plan.result->parent_id) &&
        all.at(*working.plan.result->parent_id).plan.result)
      working.plan.local_parent = working.plan.result->parent_id;
  // Each walk follows local_parent upwards until it meets a visited id, so every quest is visited
  // once over all walks.
  std::map<std::string, int> state;  // 1: on the current path, 2: done
  for (auto& [start, unused] : all) {
    std::vector<std::string> path;
    std::optional<std::string> at = start;
    while (at && !state.contains(*at)) {
      state[*at] = 1;
      path.push_back(*at);
      at = all.at(*at).plan.local_parent;
    }
    // Meeting an id of the current path closes a new cycle, which runs from that id to the path's
    // end. For a -> b -> c -> b the path is a, b, c and the cycle b, c, so b loses its link and a
    // keeps its own.
    if (at && state[*at] == 1) {
      const auto first = std::find(path.begin(), path.end(), *at);
      all.at(*std::min_element(first, path.end())).plan.local_parent.reset();
    }
    for (const auto& id : path) state[id] = 2;
  }

  std::vector<ItemPlan> plans;
  plans.reserve(all.size());
  for (auto& [id, working] : all) {
    const MergeItem& item = *working.item;
    ItemPlan& plan = working.plan;
    if (plan.result) {
      plan.detached = plan.result->parent_id && !plan.local_parent;
      // The server is compared with the full result, so a parent link cut only for local storage
      // stays in its task.
      if (!item.remote) plan.server = ServerStep::create;
      else if (*plan.result != item.remote->fields) plan.server = ServerStep::update;
      // Compared with the row as stored, not with effective_local, so a detached quest whose
      // parent is available again gets an update that restores the link.
      if (!item.local) plan.local = LocalStep::insert;
      else if (*plan.local_fields() != item.local->fields) plan.local = LocalStep::update;
    } else {
      // An item gone from both sides matches neither test and yields a plan with no steps.
      if (item.remote) plan.server = ServerStep::remove;
      if (item.local) plan.local = LocalStep::remove;
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace brimla::sync
