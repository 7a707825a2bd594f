/*
 * Brings the local quests and one CalDAV task collection into step by merging three sides: the
 * stored base, the quests and the server's tasks. Engine holds the account and the published
 * status; its sync() builds a client and one SyncRun, which starts from the stored server copies,
 * lays the server's changes over them, reads the quests and merges. Server writes go first and are
 * recorded one by one, then the quests are written, and last one transaction moves the bases and
 * the sync token forward. A run that stops before that leaves the old token stored, so the next
 * sync starts from the same point.
 */
#include "sync/engine.h"

#include <algorithm>
#include <map>
#include <set>

#include "sync/ical.h"
#include "sync/local_store.h"
#include "sync/merge.h"

namespace brimla::sync {

namespace {

constexpr const char* kNoPassword = "Brimla needs the password again: connect to the server once more.";

// The server's side of one task during a sync.
struct RemoteView {
  std::string href;
  // Empty after a PUT whose answer carried no ETag. write_one() then reports a conflict instead of
  // changing the item, and refetch() reads the current version.
  std::optional<std::string> etag;
  std::string text;
  // Can hold more than `text` says: filled() supplies missing times, and link_children() may set a
  // parent that the task itself does not name.
  QuestFields fields;
  std::optional<TimePoint> modified;
  bool foreign_changed = false;
  bool fresh = false;  // read from the server in this sync
};

// A task's fields with what its text leaves out filled in: CREATED from what
// was seen before (DTSTAMP moves with each edit), a completion time from the
// last one known or the last change.
QuestFields filled(const ical::Task& task, const StoredItem* stored, TimePoint now) {
  QuestFields fields = task.fields;
  if (!task.has_created) {
    if (stored) fields.created_at = stored->server_fields.created_at;
    else if (fields.created_at.empty()) fields.created_at = local_text(now);
  }
  if (fields.completed && !fields.completed_at) {
    // A completion time known from an earlier sync stays, so a later edit of the task does not
    // move it. A task completed since then gets its own modification time, or the time of this
    // sync when it carries none.
    if (stored && stored->server_fields.completed && stored->server_fields.completed_at)
      fields.completed_at = stored->server_fields.completed_at;
    else
      fields.completed_at = local_text(task.modified.value_or(now));
  }
  return fields;
}

// Quests in parent-before-child order (depth first), for uploads others read as they come.
int depth_of(const std::string& id, const std::map<std::string, std::optional<std::string>>& parents) {
  // Counts the links followed upwards: a root in the map gives 1, its child 2, a grandchild 3, and
  // an id that is not in the map 0. A parent outside the map ends the walk, and `seen` ends it in
  // a cycle: with a under b and b under a, both give 2.
  int depth = 0;
  std::optional<std::string> at = id;
  std::set<std::string> seen;
  while (at && seen.insert(*at).second) {
    auto found = parents.find(*at);
    if (found == parents.end()) break;
    at = found->second;
    ++depth;
  }
  return depth;
}

// One sync, start to end.
class SyncRun {
 public:
  // One object serves one run(): the maps fill up during it and are not cleared afterwards. The
  // pool, state, client and account are held by reference and must outlive it, and run() changes
  // the caller's account.
  SyncRun(db::Pool& quests, SyncState& state, caldav::Client& client, Account& account, std::map<std::string, TimePoint> times,
          int rounds)
      : quests_(quests), state_(state), client_(client), account_(account), times_(std::move(times)), rounds_(rounds) {}

  // Returns the error text of a failure, if any.
  std::optional<std::string> run(SyncOutcome& outcome, Counts& counts) {
    now_ = std::chrono::system_clock::now();
    auto stored = state_.items();
    if (!stored) return "The sync state could not be read (" + stored.error() + ").";
    stored_ = std::move(*stored);
    auto foreign = state_.foreign_items();
    if (!foreign) return "The sync state could not be read (" + foreign.error() + ").";
    foreign_ = std::move(*foreign);
    // The server view begins as the copies stored last time, because an answer to a sync token
    // names just what changed since. read_server() then replaces or erases entries; what it leaves
    // alone counts as unchanged on the server.
    for (const auto& [uid, item] : stored_) {
      remote_[uid] = RemoteView{item.href, item.etag, item.server_text, item.server_fields, item.server_modified};
      by_href_[caldav::href_key(item.href)] = uid;
    }

    if (auto failed = read_server(counts)) return failed;
    // Read after the server's answers have come in, so that slow transfers do not widen the gap
    // between this snapshot and apply_local(), which gives up when the quests changed in between.
    auto snapshot = read_quests(quests_);
    if (!snapshot) return "The quests could not be read (" + snapshot.error() + ").";
    for (const QuestRecord& quest : *snapshot) local_[quest.id] = quest.fields;

    std::vector<ItemPlan> plans;
    std::set<std::string> unresolved;
    // Each round merges afresh, because write_one() and refetch() have changed the stored and
    // server views since the last one. With rounds_ at 3, the merge and the writes run at most
    // three times, with a refetch after the first two; a value of 1 or less still gives one round.
    for (int round = 0;; ++round) {
      plans = merge(merge_items(), now_);
      std::vector<std::string> conflicts;
      if (auto failed = write_server(plans, conflicts, counts)) return failed;
      if (conflicts.empty()) break;
      if (round + 1 >= rounds_) {
        // These items are left out of the local writes and of settle() below, so their quests and
        // stored bases do not take over a result that the server refused.
        unresolved.insert(conflicts.begin(), conflicts.end());
        break;
      }
      if (auto failed = refetch(conflicts)) return failed;
    }

    LocalWrites writes;
    for (const ItemPlan& plan : plans) {
      if (plan.merged) ++counts.merged;
      // The plans are those of the last round; an unresolved one was made from a server version
      // that has since been replaced. Removals count as downloads too.
      if (plan.local == LocalStep::none || unresolved.contains(plan.id)) continue;
      ++counts.downloaded;
      if (plan.local == LocalStep::remove) writes.removals.push_back(plan.id);
      else writes.upserts.push_back({plan.id, *plan.local_fields()});
    }
    if (!writes.upserts.empty() || !writes.removals.empty()) {
      auto applied = apply_local(quests_, *snapshot, writes);
      if (!applied) return "The quests could not be written (" + applied.error() + ").";
      // Nothing was written to the quests, so the bases and the token must not move either. What
      // was uploaded is already recorded by write_one(), with the quest as read for its base, and
      // the caller learns from again_soon that another sync is due. outcome.ok stays false
      // although no error text is returned.
      if (*applied == LocalApply::changed_meanwhile) {
        outcome.again_soon = true;
        counts.downloaded = 0;
        return std::nullopt;
      }
      outcome.local_changed = true;
    }

    // The items, the foreign entries and the token belong together: a new token stored without the
    // items it covers would make the next sync skip those changes. The account therefore goes last
    // in the same transaction.
    auto finished = state_.in_transaction([&]() -> std::expected<void, std::string> {
      for (const ItemPlan& plan : plans) {
        if (unresolved.contains(plan.id)) continue;
        if (auto done = settle(plan); !done) return done;
      }
      for (const auto& [href, etag] : foreign_seen_)
        if (auto done = state_.put_foreign_item(href, etag); !done) return done;
      for (const auto& href : foreign_gone_)
        if (auto done = state_.remove_foreign_item(href); !done) return done;
      // now_ was taken before the quests were read, so a change noted after the start of this run
      // keeps its time for the next sync.
      if (auto done = state_.forget_changes_through(now_); !done) return done;
      // With items unresolved the former token stays, and the server lists their changes again
      // next time. After a listing by ETags token_ is empty, which clears the stored token.
      if (unresolved.empty()) account_.sync_token = token_;
      account_.last_synced_at = utc_text(now_);
      account_.last_error.reset();
      return state_.save_account(account_);
    });
    if (!finished) return "The sync state could not be written (" + finished.error() + ").";
    // Everything else has been saved by now. The text still goes back as a failure, and
    // Engine::sync() hands it to fail(), which puts it on the account just stored.
    if (!unresolved.empty())
      return "The server kept refusing changes to " + std::to_string(unresolved.size()) +
             (unresolved.size() == 1 ? " item" : " items") + "; the next sync tries again.";
    outcome.ok = true;
    return std::nullopt;
  }

 private:
  // Changes on the server since the token (or everything), fetched and read.
  std::optional<std::string> read_server(Counts& counts) {
    std::vector<caldav::Member> changed;
    std::vector<std::string> removed;
    bool full = false;
    if (account_.supports_sync_collection) {
      auto changes = client_.sync_collection(*account_.collection_url, account_.sync_token);
      // An expired token is dropped and the report asked for once more from the start. Without the
      // check for a token, a server that answers this way to a first request would be asked the
      // same thing twice.
      if (!changes && changes.error().kind == caldav::ErrorKind::invalid_token && account_.sync_token) {
        account_.sync_token.reset();
        changes = client_.sync_collection(*account_.collection_url, std::nullopt);
      }
      if (changes) {
        token_ = changes->token;
        changed = std::move(changes->changed);
        removed = std::move(changes->removed);
        // Without a token the answer lists the whole collection, so a stored item missing from it
        // is gone. After a token, absence just means unchanged, and deletions come in `removed`.
        full = !account_.sync_token;
      } else if (changes.error().kind == caldav::ErrorKind::forbidden ||
                 changes.error().kind == caldav::ErrorKind::not_caldav ||
                 (changes.error().kind == caldav::ErrorKind::server && changes.error().status < 500) ||
                 changes.error().status == 501) {
        account_.supports_sync_collection = false;  // no RFC 6578 here: ETags instead
      } else {
        return changes.error().text;
      }
    }
    // Reached when the report was refused above or in an earlier sync, as the flag is saved with
    // the account. A passing failure such as 503 has already returned and does not switch the
    // report off; 501 does.
    if (!account_.supports_sync_collection) {
      auto members = client_.list_tasks(*account_.collection_url);
      if (!members) return members.error().text;
      changed = std::move(*members);
      full = true;
    }

    std::set<std::string> listed;
    std::vector<std::string> wanted;
    for (const auto& member : changed) {
      const std::string key = caldav::href_key(member.href);
      listed.insert(key);
      auto owner = by_href_.find(key);
      if (owner != by_href_.end()) {
        // An item stored without an ETag compares unequal to any listed one and is fetched again,
        // which also brings its ETag.
        auto known = remote_.find(owner->second);
        if (known != remote_.end() && known->second.etag == member.etag) continue;
      }
      // Resources that were not usable tasks are remembered by address and ETag, so a calendar
      // full of events is not downloaded at each full listing.
      auto seen = foreign_.find(member.href);
      if (seen != foreign_.end() && seen->second == member.etag) continue;
      wanted.push_back(member.href);
    }
    // Erasing the server view while stored_ keeps the item is how the merge learns of a deletion:
    // the base is there, the server's side is not. by_href_ keeps its entry too, so the loop over
    // it below stays valid.
    auto gone = [&](const std::string& href) {
      auto owner = by_href_.find(caldav::href_key(href));
      if (owner != by_href_.end()) remote_.erase(owner->second);
      if (foreign_.contains(href)) foreign_gone_.push_back(href);
    };
    for (const auto& href : removed) gone(href);
    // Compares by href_key(), since a server may spell an address differently from one answer to
    // the next; a plain comparison of text would take such an item for deleted.
    if (full) {
      std::vector<std::string> missing;
      for (const auto& [key, uid] : by_href_)
        if (!listed.contains(key)) missing.push_back(stored_.at(uid).href);
      for (const auto& [href, etag] : foreign_)
        if (!listed.contains(caldav::href_key(href))) missing.push_back(href);
      for (const auto& href : missing) gone(href);
    }
    if (wanted.empty()) return std::nullopt;

    auto fetched = client_.fetch(*account_.collection_url, wanted);
    if (!fetched) return fetched.error().text;
    std::set<std::string> answered;
    std::map<std::string, std::vector<std::string>> children;  // RELATED-TO;RELTYPE=CHILD, by parent uid
    std::set<std::string> own_parent;
    for (const auto& resource : *fetched) {
      answered.insert(caldav::href_key(resource.href));
      if (auto failed = take(resource, children, own_parent, counts)) return failed;
    }
    // fetch() leaves out resources that no longer exist, so one that was listed but not answered
    // was deleted between the two requests.
    for (const auto& href : wanted)
      if (!answered.contains(caldav::href_key(href))) gone(href);
    // Done after the last resource has been taken, because a parent may arrive before the child it
    // names.
    link_children(children, own_parent);
    return std::nullopt;
  }

  // Takes one fetched resource into the server view.
  std::optional<std::string> take(const caldav::Resource& resource, std::map<std::string, std::vector<std::string>>& children,
                                  std::set<std::string>& own_parent, Counts& counts) {
    const std::string key = caldav::href_key(resource.href);
    const auto item = ical::parse(resource.text);
    auto owner = by_href_.find(key);
    if (item.kind != ical::ItemKind::task) {
      // Events and journals are not ours; unreadable tasks stay as they are, and
      // a task of ours that became unreadable is left alone until it reads again.
      if (item.kind == ical::ItemKind::unparseable) ++counts.skipped;
      if (owner == by_href_.end() || item.kind == ical::ItemKind::other) foreign_seen_[resource.href] = resource.etag;
      if (owner != by_href_.end() && item.kind == ical::ItemKind::other) remote_.erase(owner->second);
      return std::nullopt;
    }
    const std::string& uid = item.task.uid;
    if (owner != by_href_.end() && owner->second != uid) remote_.erase(owner->second);  // another task took the name
    if (auto existing = remote_.find(uid); existing != remote_.end() && existing->second.fresh &&
                                           caldav::href_key(existing->second.href) != key) {
      // The same UID at two addresses: the one already known wins, else the first by address.
      auto known = stored_.find(uid);
      // For a known task the newcomer wins just when it sits at the stored address. For a new one
      // the smaller address wins, so a.ics beats b.ics in whichever order the two arrive. Either
      // way one of them counts as skipped.
      const bool keep_existing = known != stored_.end() ? caldav::href_key(known->second.href) != key
                                                        : existing->second.href < resource.href;
      ++counts.skipped;
      if (keep_existing) return std::nullopt;
    }
    const StoredItem* stored = stored_.contains(uid) ? &stored_.at(uid) : nullptr;
    RemoteView view{resource.href, resource.etag, resource.text, filled(item.task, stored, now_), item.task.modified};
    view.fresh = true;
    // A task without a stored copy has no earlier text to compare, so it starts as unchanged here.
    view.foreign_changed = stored && ical::foreign_digest(resource.text) != ical::foreign_digest(stored->server_text);
    // Noted from the parsed text, before link_children() can fill in a parent, so that a link of
    // the task's own keeps priority over another task's CHILD entry.
    if (item.task.fields.parent_id) own_parent.insert(uid);
    for (const auto& child : item.task.children) children[uid].push_back(child);
    remote_[uid] = std::move(view);
    if (foreign_.contains(resource.href)) foreign_gone_.push_back(resource.href);  // it was unreadable before
    return std::nullopt;
  }

  // A task without a parent link of its own that another names as CHILD has that one as parent.
  void link_children(const std::map<std::string, std::vector<std::string>>& children,
                     const std::set<std::string>& own_parent) {
    // `children` is sorted by parent uid, so when several tasks name the same child the smallest
    // uid wins: with a and b both naming c, a is set first and b is then passed over.
    for (const auto& [parent, list] : children)
      for (const auto& child : list) {
        auto found = remote_.find(child);
        if (found == remote_.end() || own_parent.contains(child) || found->second.fields.parent_id == parent) continue;
        // own_parent covers just the resources fetched in this run. For a task carried over from
        // the stored copy, the text has to be read again to tell its own link from one given here
        // in an earlier sync.
        if (!found->second.fresh && ical::parse(found->second.text).task.fields.parent_id) continue;
        if (found->second.fields.parent_id && *found->second.fields.parent_id < parent) continue;
        found->second.fields.parent_id = parent;
        // Nothing was fetched for this task, but the mark keeps settle() from taking its shortcut,
        // so the new parent reaches the stored server_fields.
        found->second.fresh = true;
      }
  }

  std::vector<MergeItem> merge_items() const {
    // The same id names a quest, its stored item and its task on the server, so the union of the
    // three maps covers quests known to one side alone. A side that lacks the id stays empty in
    // its MergeItem.
    std::set<std::string> ids;
    for (const auto& [id, unused] : stored_) ids.insert(id);
    for (const auto& [id, unused] : remote_) ids.insert(id);
    for (const auto& [id, unused] : local_) ids.insert(id);
    std::vector<MergeItem> items;
    items.reserve(ids.size());
    for (const auto& id : ids) {
      MergeItem item;
      item.id = id;
      if (auto stored = stored_.find(id); stored != stored_.end()) {
        item.base = stored->second.base;
        item.detached = stored->second.detached;
      }
      if (auto local = local_.find(id); local != local_.end()) item.local = LocalSide{local->second, change_time(id)};
      if (auto remote = remote_.find(id); remote != remote_.end())
        item.remote = RemoteSide{remote->second.fields, remote->second.modified, remote->second.foreign_changed};
      items.push_back(std::move(item));
    }
    return items;
  }

  std::optional<TimePoint> change_time(const std::string& id) const {
    auto found = times_.find(id);
    return found == times_.end() ? std::nullopt : std::optional(found->second);
  }

  // The local quest as the merge compared it (see merge.cpp).
  QuestFields effective_local(const std::string& id) const {
    // A detached item whose quest has no parent here gets the base's parent back, so the missing
    // link does not count as a local change. The id must be in local_; at() throws otherwise.
    QuestFields fields = local_.at(id);
    auto stored = stored_.find(id);
    if (stored != stored_.end() && stored->second.detached && !fields.parent_id)
      fields.parent_id = stored->second.base.parent_id;
    return fields;
  }

  // Server steps of `plans`, parents first; each success is recorded at once.
  std::optional<std::string> write_server(const std::vector<ItemPlan>& plans, std::vector<std::string>& conflicts,
                                          Counts& counts) {
    // Parents are taken from the merged results, not from either side, so a quest moved in this
    // sync is uploaded after its new parent. A plan without a result is not in the map and gets
    // depth 0, which puts it ahead of the others.
    std::map<std::string, std::optional<std::string>> parents;
    for (const auto& plan : plans)
      if (plan.result) parents[plan.id] = plan.result->parent_id;
    std::vector<std::pair<int, const ItemPlan*>> order;
    for (const auto& plan : plans)
      if (plan.server != ServerStep::none) order.emplace_back(depth_of(plan.id, parents), &plan);
    // The stable sort keeps plans of equal depth in the order the merge gave them.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : order) {
      const ItemPlan* plan = entry.second;
      auto written = write_one(*plan);
      if (!written) {
        // A 412 concerns one item, so the rest go on and run() deals with the conflict. Other
        // errors end the sync; what was written before them is already recorded.
        if (written.error().kind != caldav::ErrorKind::precondition) return written.error().text;
        conflicts.push_back(plan->id);
        continue;
      }
      if (*written) ++counts.uploaded;
    }
    return std::nullopt;
  }

  // Writes one item; false when there was nothing to send after all.
  caldav::Result<bool> write_one(const ItemPlan& plan) {
    const std::string& uid = plan.id;
    auto remote = remote_.find(uid);
    auto stored = stored_.find(uid);
    const bool create = plan.server == ServerStep::create;
    // An update or a removal needs a server view: `remote` is dereferenced here and below without
    // a check. The error made here has the kind of a real 412, so the item takes the same way
    // through refetch().
    if (!create && !remote->second.etag)  // never write blind: learn the current version first
      return std::unexpected(caldav::Error{caldav::ErrorKind::precondition, "no ETag"});
    if (plan.server == ServerStep::remove) {
      if (auto removed = client_.remove(remote->second.href, remote->second.etag); !removed)
        return std::unexpected(removed.error());
      // Recorded right after the server's answer, so a sync after a crash does not find a stored
      // item for a task it has itself deleted. The maps change after that, and the erasures leave
      // `stored` and `remote` unusable.
      if (auto done = state_.remove_item(uid); !done) return std::unexpected(state_error(done.error()));
      stored_.erase(uid);
      remote_.erase(uid);
      return true;
    }

    // The later of the two times is written, so an upload does not set the server's time back: a
    // quest changed at 10:00 over a task last modified at 10:05 keeps 10:05. Without a noted
    // change the start of this sync counts.
    TimePoint modified = change_time(uid).value_or(now_);
    if (remote != remote_.end() && remote->second.modified) modified = std::max(modified, *remote->second.modified);
    std::string text, href;
    if (!create) {
      // Patching the server's own text, rather than writing a new one, starts from what other
      // programs put there. If nothing changes, no request is made and nothing is recorded here;
      // settle() still brings the base up to date.
      auto patched = ical::patch(remote->second.text, *plan.result, now_, modified);
      if (!patched || !patched->changed) return false;
      text = std::move(patched->text);
      href = remote->second.href;
    } else if (stored != stored_.end()) {  // back after a delete there: its last text, as it was
      auto patched = ical::patch(stored->second.server_text, *plan.result, now_, modified);
      // When the old text cannot be patched, a new one is made from the result, but it still goes
      // to the address the task had before.
      text = patched ? std::move(patched->text) : ical::create(uid, *plan.result, now_, modified);
      href = stored->second.href;
    } else {
      text = ical::create(uid, *plan.result, now_, modified);
      href = caldav::resource_url(*account_.collection_url, uid);
    }
    // A creation goes without an ETag, which put() sends as If-None-Match: *. If something already
    // exists at the address, the server answers 412 and refetch() reads it instead of it being
    // overwritten.
    auto etag = client_.put(href, text, create ? std::nullopt : remote->second.etag);
    if (!etag) return std::unexpected(etag.error());

    // Recorded before the quests are written: until they are, the base is the
    // local quest as read, so a sync after a crash sees the server's change.
    StoredItem item;
    item.uid = uid;
    item.href = href;
    item.etag = *etag;
    item.server_text = text;
    item.server_fields = *plan.result;
    item.server_modified = modified;
    item.base = local_.contains(uid) ? effective_local(uid) : *plan.result;
    // The stored mark stays for now; the plan's own value belongs to the finished state and is
    // written by settle().
    item.detached = stored != stored_.end() && stored->second.detached;
    if (auto done = state_.put_item(item); !done) return std::unexpected(state_error(done.error()));
    by_href_[caldav::href_key(href)] = uid;
    // foreign_changed is false, as this text is our own. Marked fresh, so settle() stores the item
    // again with the merged result as its base.
    remote_[uid] = RemoteView{href, *etag, text, *plan.result, modified, false, true};
    stored_[uid] = std::move(item);
    return true;
  }

  // After 412 answers: the current versions of those items.
  std::optional<std::string> refetch(const std::vector<std::string>& uids) {
    std::vector<std::string> hrefs;
    for (const auto& uid : uids) {
      auto remote = remote_.find(uid);
      auto stored = stored_.find(uid);
      // The third case is a new task whose address turned out to be taken: it has neither a server
      // view nor a stored item, so the address is worked out again as write_one() did.
      if (remote != remote_.end()) hrefs.push_back(remote->second.href);
      else if (stored != stored_.end()) hrefs.push_back(stored->second.href);
      else hrefs.push_back(caldav::resource_url(*account_.collection_url, uid));
      // Erased before fetching: a resource deleted meanwhile is missing from the answer and must
      // not stay in the view with its old ETag. It also keeps take() from seeing the old fresh
      // view as a second task with the same uid.
      remote_.erase(uid);
    }
    auto fetched = client_.fetch(*account_.collection_url, hrefs);
    if (!fetched) return fetched.error().text;
    // These resources may have been counted when they were first read, so skipped ones are not
    // added to the published counts again.
    Counts ignored;
    std::map<std::string, std::vector<std::string>> children;
    std::set<std::string> own_parent;
    for (const auto& resource : *fetched)
      if (auto failed = take(resource, children, own_parent, ignored)) return failed;
    return std::nullopt;
  }

  // The last step for one quest: its base becomes the result.
  std::expected<void, std::string> settle(const ItemPlan& plan) {
    auto stored = stored_.find(plan.id);
    // No result means that the quest is gone from both sides. If write_one() deleted it on the
    // server, its stored entry has been dropped already and nothing is left to do.
    if (!plan.result) {
      if (stored == stored_.end()) return {};
      return state_.remove_item(plan.id);
    }
    auto remote = remote_.find(plan.id);
    if (remote == remote_.end()) return {};  // not on the server (a create that found nothing to send)
    const RemoteView& view = remote->second;
    // An untouched item needs no write. A fresh view is stored even when base and ETag agree,
    // because its text or fields may be new.
    if (stored != stored_.end() && !view.fresh && stored->second.base == *plan.result &&
        stored->second.detached == plan.detached && stored->second.etag == view.etag)
      return {};
    StoredItem item;
    item.uid = plan.id;
    item.href = view.href;
    item.etag = view.etag;
    item.server_text = view.text;
    item.server_fields = view.fields;
    item.server_modified = view.modified;
    // Valid only once apply_local() has succeeded, which is why write_one() stored the quest as
    // read instead. From here on both sides are taken to hold the result.
    item.base = *plan.result;
    item.detached = plan.detached;
    return state_.put_item(item);
  }

  static caldav::Error state_error(const std::string& cause) {
    return caldav::Error{caldav::ErrorKind::server, "The sync state could not be written (" + cause + ")."};
  }

  db::Pool& quests_;
  SyncState& state_;
  caldav::Client& client_;
  Account& account_;
  std::map<std::string, TimePoint> times_;
  int rounds_;
  TimePoint now_;

  std::map<std::string, StoredItem> stored_;
  std::map<std::string, std::string> foreign_;
  std::map<std::string, std::string> by_href_;  // href key -> uid of stored items
  std::map<std::string, RemoteView> remote_;    // tasks on the server, by uid
  std::map<std::string, QuestFields> local_;
  std::map<std::string, std::string> foreign_seen_;
  std::vector<std::string> foreign_gone_;
  std::optional<std::string> token_;
};

}  // namespace

std::expected<std::unique_ptr<Engine>, std::string> Engine::open(std::shared_ptr<db::Pool> quests,
                                                                 const std::filesystem::path& state_file,
                                                                 std::shared_ptr<SecretStore> secrets,
                                                                 std::shared_ptr<ChangeLog> changes,
                                                                 EngineOptions options) {
  auto state = SyncState::open(state_file);
  if (!state) return std::unexpected(state.error());
  auto account = (*state)->account();
  if (!account) return std::unexpected(account.error());
  // The constructor is called directly with new, as make_unique could not reach it if it is not
  // public.
  std::unique_ptr<Engine> engine(
      new Engine(std::move(quests), std::move(*state), std::move(secrets), std::move(changes), std::move(options)));
  // Shows the last known state before the first sync. No lock is taken, since nobody else has the
  // engine yet. home_ and offered_ are not restored, so use() asks for a new connect() after a
  // restart.
  if (*account) {
    const Account& known = **account;
    engine->status_.server_url = known.server_url;
    engine->status_.username = known.username;
    engine->status_.collection = known.collection_url;
    engine->status_.collection_name = known.collection_name;
    engine->status_.configured = known.collection_url.has_value();
    engine->status_.last_synced_at = known.last_synced_at;
    engine->status_.last_error = known.last_error;
  }
  // An account without a collection has nothing to sync yet, so changes are not noted until use()
  // picks one.
  engine->changes_->enable(engine->status_.configured);
  return engine;
}

Engine::Engine(std::shared_ptr<db::Pool> quests, std::unique_ptr<SyncState> state, std::shared_ptr<SecretStore> secrets,
               std::shared_ptr<ChangeLog> changes, EngineOptions options)
    : quests_(std::move(quests)),
      state_(std::move(state)),
      secrets_(std::move(secrets)),
      changes_(std::move(changes)),
      options_(std::move(options)) {}

Engine::~Engine() = default;

caldav::ClientOptions Engine::client_options() const {
  caldav::ClientOptions options = options_.client;
  auto outer = options.cancelled;
  // The caller's own check is copied out first and still asked, since this function replaces it.
  // The function keeps `this`, so a client made with these options must not outlive the engine.
  options.cancelled = [this, outer] { return cancelled_.load() || (outer && outer()); };
  return options;
}

void Engine::publish(const std::function<void(Status&)>& change) {
  // `change` runs with the lock held, so it should do no more than set fields; status() waits for
  // it and gets a copy that is not half changed.
  std::lock_guard lock(mutex_);
  change(status_);
}

Status Engine::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void Engine::fail(const std::string& text) {
  // Reads the stored account again instead of using the copy a run has been changing, so a token
  // dropped during a failed run is not saved by accident. If saving fails, the text still reaches
  // the status.
  if (auto account = state_->account(); account && *account) {
    Account changed = **account;
    changed.last_error = text;
    (void)state_->save_account(changed);
  }
  publish([&](Status& status) { status.last_error = text; });
}

caldav::Result<std::vector<caldav::Collection>> Engine::connect(const std::string& url, const std::string& username,
                                                                const std::string& password) {
  auto checked = caldav::Client::check_url(url);
  if (!checked) return std::unexpected(checked.error());
  caldav::Client client(username, password, client_options());
  // The server is asked before anything stored is touched, so a mistyped password or address
  // leaves the present account as it was.
  auto found = client.discover(*checked);
  if (!found) return std::unexpected(found.error());

  auto account = state_->account();
  if (!account) return std::unexpected(caldav::Error{caldav::ErrorKind::server, account.error()});
  // The address is compared in its normalised form, so another spelling of the host's case is
  // still the same account. Then the collection, token and bases stay, and entering a new password
  // does not start over.
  const bool same = *account && (*account)->server_url == *checked && (*account)->username == username;
  if (*account && !same) {
    secrets_->forget((*account)->server_url, (*account)->username);
    (void)state_->forget();
    changes_->enable(false);
  }
  // False is shown to the person as a password held just in memory.
  const bool kept = secrets_->save(*checked, username, password);
  Account next;
  if (same) next = **account;
  next.server_url = *checked;
  next.username = username;
  next.last_error.reset();
  if (auto saved = state_->save_account(next); !saved)
    return std::unexpected(caldav::Error{caldav::ErrorKind::server, "The sync state could not be written (" + saved.error() + ")."});
  // use() needs both: the home to create a collection in, and the list to check the choice
  // against.
  home_ = found->home;
  offered_ = found->collections;
  publish([&](Status& status) {
    status = Status{};
    status.server_url = next.server_url;
    status.username = next.username;
    status.collection = next.collection_url;
    status.collection_name = next.collection_name;
    status.configured = next.collection_url.has_value();
    status.last_synced_at = next.last_synced_at;
    status.password_in_memory = !kept;
  });
  return found->collections;
}

std::expected<void, std::string> Engine::use(const std::string& collection) {
  auto account = state_->account();
  if (!account) return std::unexpected(account.error());
  // home_ is filled by connect() and emptied by stop(), so a stored account alone is not enough
  // here.
  if (!*account || home_.empty()) return std::unexpected("Connect to a server first.");
  Account next = **account;
  caldav::Collection chosen;
  if (collection == "new") {
    auto password = secrets_->find(next.server_url, next.username);
    if (!password) return std::unexpected(kNoPassword);
    caldav::Client client(next.username, *password, client_options());
    auto made = client.make_collection(home_, "Brimla");
    if (!made) return std::unexpected(made.error().text);
    chosen = *made;
  } else {
    auto offered = std::find_if(offered_.begin(), offered_.end(), [&](const caldav::Collection& c) {
      // Takes another spelling of a listed address as the same collection; the address stored is
      // then the server's own.
      return caldav::href_key(c.url) == caldav::href_key(collection);
    });
    if (offered == offered_.end()) return std::unexpected("Choose one of the collections the server listed, or a new one.");
    chosen = *offered;
  }
  if (next.collection_url != chosen.url) {
    // Another collection: nothing synced before counts for it.
    if (auto forgotten = state_->forget(); !forgotten) return std::unexpected(forgotten.error());
    // A token belongs to one collection, and so does the finding that sync-collection is not
    // supported; both start afresh. Choosing the same collection again skips this and keeps the
    // progress.
    next.sync_token.reset();
    next.supports_sync_collection = true;
    next.last_synced_at.reset();
  }
  next.collection_url = chosen.url;
  next.collection_name = chosen.name;
  next.last_error.reset();
  // Saved after forget(), which stop() also uses to drop the account; the other order could lose
  // the new choice.
  if (auto saved = state_->save_account(next); !saved) return std::unexpected(saved.error());
  changes_->enable(true);
  publish([&](Status& status) {
    status.collection = next.collection_url;
    status.collection_name = next.collection_name;
    status.configured = true;
    status.last_synced_at = next.last_synced_at;
    status.last_error.reset();
  });
  return {};
}

SyncOutcome Engine::sync() {
  SyncOutcome outcome;
  auto account = state_->account();
  // Without a chosen collection this is no failure: `ran` stays false and no error is published.
  if (!account || !*account || !(*account)->collection_url) return outcome;
  outcome.ran = true;
  Account current = **account;
  auto password = secrets_->find(current.server_url, current.username);
  if (!password) {
    fail(kNoPassword);
    return outcome;
  }
  publish([](Status& status) { status.running = true; });
  // take() empties the log in memory, so the notes go into the state first; a sync that fails
  // later still finds their times through change_times().
  if (auto recorded = state_->record_changes(changes_->take()); !recorded) {
    fail("The sync state could not be written (" + recorded.error() + ").");
    publish([](Status& status) { status.running = false; });
    return outcome;
  }
  auto times = state_->change_times();
  caldav::Client client(current.username, *password, client_options());
  Counts counts;
  // Without the times the sync still runs: the merge gets quests with no known change time, and
  // uploads use the start of the run.
  SyncRun run(*quests_, *state_, client, current, times ? std::move(*times) : std::map<std::string, TimePoint>{},
              options_.conflict_rounds);
  // Three ends are possible: an error text, outcome.ok, or neither when the quests changed
  // meanwhile. The last one leaves the former error and sync time in the status.
  const auto failed = run.run(outcome, counts);
  if (failed) {
    fail(*failed);
  } else if (outcome.ok) {
    publish([&](Status& status) {
      status.last_synced_at = current.last_synced_at;
      status.last_error.reset();
    });
  }
  // Published on failure too, so the counts show what was done before it and `running` does not
  // stay set.
  publish([&](Status& status) {
    status.running = false;
    status.counts = counts;
    status.requests = client.requests();
  });
  return outcome;
}

void Engine::stop() {
  // The password is looked up by server and user name, so it has to go before forget() drops the
  // account that holds them.
  if (auto account = state_->account(); account && *account) secrets_->forget((*account)->server_url, (*account)->username);
  (void)state_->forget();
  changes_->enable(false);
  home_.clear();
  offered_.clear();
  publish([](Status& status) { status = Status{}; });
}

}  // namespace brimla::sync
