// Custom groups and the orders of the session list. Group names and section
// ids match up to canonical equivalence, as the list's order helpers match
// them, so a name typed in another Unicode form still names the same group.
#include "Store/SessionStore.h"

#include "Store/StoreTexts.h"
#include "base/Blanks.h"
#include "base/Utf8.h"
#include "records/ListOrder.h"

#include <algorithm>

namespace {

// Every name and key comparison in this file goes through this function, so spellings that differ
// in bytes but are canonically equal count as one name.
bool sameName(std::string_view a, std::string_view b) { return Utf8::canonicallyEqual(a, b); }

bool containsName(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& other) { return sameName(other, name); });
}

/// `names` with `from` renamed to `to`; when both were there, the name
/// keeps the first of their places.
std::vector<std::string> replacing(const std::vector<std::string>& names, std::string_view from,
                                   const std::string& to) {
  std::vector<std::string> out;
  out.reserve(names.size());
  bool placed = false;
  for (const std::string& name : names) {
    // Entries matching either name collapse into one `to` at the first match. For example,
    // ["x","B","y","A"] renamed from "A" to "B" gives ["x","B","y"].
    if (sameName(name, from) || sameName(name, to)) {
      if (!placed) out.push_back(to);
      placed = true;
    } else {
      out.push_back(name);
    }
  }
  return out;
}

// Every canonically equal entry is dropped; the order of the others is kept.
std::vector<std::string> removing(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> out;
  for (const std::string& other : names) {
    if (!sameName(other, name)) out.push_back(other);
  }
  return out;
}

/// Removes every element that names `name`; true when one did.
bool eraseName(std::set<std::string>& names, std::string_view name) {
  return std::erase_if(names, [&](const std::string& other) { return sameName(other, name); }) > 0;
}

/// Takes the entry whose key names `key` out of `lists`.
std::optional<std::vector<std::string>> takeEntry(std::map<std::string, std::vector<std::string>>& lists,
                                                  std::string_view key) {
  // The map is ordered by bytes, so find could miss an equivalent spelling; the scan takes the
  // first key that matches and leaves any others.
  for (auto entry = lists.begin(); entry != lists.end(); ++entry) {
    if (!sameName(entry->first, key)) continue;
    std::vector<std::string> taken = std::move(entry->second);
    lists.erase(entry);
    return taken;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> SessionStore::sections(const std::vector<std::string>& slots,
                                                const std::vector<std::string>& groups) const {
  // Section orders are saved per group mode, keyed by that mode's name. A mode with no saved order
  // passes an empty list to placeSections.
  const std::string key(GroupModes::name(*groupMode));
  auto saved = sectionOrder->find(key);
  return ListOrder::placeSections(slots, groups,
                                  saved == sectionOrder->end() ? std::vector<std::string>{} : saved->second);
}

std::vector<std::string> SessionStore::groupNames() const {
  std::vector<std::string> inUse;
  // Only groups that some session uses appear. Each is listed under the first spelling met in
  // session order, and later equivalent spellings are skipped.
  for (const SessionRecord& record : *sessions) {
    if (record.group && !containsName(inUse, *record.group)) inUse.push_back(*record.group);
  }
  return ListOrder::orderGroups(std::set<std::string>(inUse.begin(), inUse.end()), *groupOrder);
}

void SessionStore::toggleCollapsedNow(const std::string& name) {
  collapsedGroups.update([&](std::set<std::string>& names) {
    // Erasing removes any equivalent spelling, which opens the group. Only when nothing was erased
    // is the name inserted as given, which collapses it.
    if (!eraseName(names, name)) names.insert(name);
  });
}

void SessionStore::setGroupModeNow(GroupMode mode) { groupMode.set(mode); }

void SessionStore::sortByHandNow(const std::string& section, const std::optional<std::vector<std::string>>& ids) {
  manualOrder.update([&](std::map<std::string, std::vector<std::string>>& orders) {
    // Keys here match exactly. nullopt drops the section's hand order.
    if (ids) {
      orders[section] = *ids;
    } else {
      orders.erase(section);
    }
  });
}

void SessionStore::orderSectionsNow(const std::string& grouping, const std::vector<std::string>& order) {
  sectionOrder.update([&](std::map<std::string, std::vector<std::string>>& orders) { orders[grouping] = order; });
}

void SessionStore::openGroupOf(const Uuid& id) {
  const SessionRecord* found = record(id);
  if (found == nullptr || !found->group) return;
  collapsedGroups.update([&](std::set<std::string>& names) { eraseName(names, *found->group); });
}

std::optional<std::string> SessionStore::askGroupName(const std::string& message, const std::string& button,
                                                      const std::optional<std::string>& current) {
  auto answer =
      context_.questions->askText(TextQuestion{message, std::string(StoreTexts::groupNameInformative), button,
                                               current.value_or(""), std::string(StoreTexts::groupNamePlaceholder)});
  // Cancel, or an answer that is blank after trimming, gives nullopt. Callers then do nothing.
  if (!answer) return std::nullopt;
  std::string name = Blanks::trimmed(*answer);
  if (name.empty()) return std::nullopt;
  return name;
}

void SessionStore::newGroupNow(const std::set<Uuid>& ids) {
  std::optional<std::string> name =
      askGroupName(std::string(StoreTexts::newGroupMessage), std::string(StoreTexts::createButton), std::nullopt);
  if (!name) return;
  const std::vector<std::string> before = groupNames();
  // Joining a group typed in another Unicode form keeps the group's spelling.
  for (const std::string& existing : before) {
    // Here the group order is left unchanged, because the group already has its place.
    if (sameName(existing, *name)) {
      moveNow(ids, existing);
      return;
    }
  }
  moveNow(ids, *name);
  // The list is read again after the move, so it now holds the new group. Removing it and
  // appending it places the new group last: with [A, B] and new C, the order becomes [A, B, C].
  std::vector<std::string> order = removing(groupNames(), *name);
  order.push_back(*name);
  groupOrder.set(std::move(order));
}

void SessionStore::moveNow(const std::set<Uuid>& ids, const std::optional<std::string>& group) {
  sessions.edit([&](std::vector<SessionRecord>& records) {
    bool changed = false;
    for (SessionRecord& record : records) {
      // The exact comparison means a record whose group is equivalent but spelled differently is
      // rewritten to the given spelling. nullopt takes records out of any group.
      if (!ids.contains(record.id) || record.group == group) continue;
      record.group = group;
      changed = true;
    }
    return changed;
  });
  save();
}

void SessionStore::renameGroupNow(const std::string& name) {
  std::optional<std::string> newName =
      askGroupName(std::string(StoreTexts::renameGroupMessage), std::string(StoreTexts::renameButton), name);
  // Nothing happens on cancel, or when the new name is canonically the old one.
  if (!newName || sameName(*newName, name)) return;
  // Renaming onto a group in use merges the two under that group's spelling.
  for (const std::string& existing : groupNames()) {
    if (sameName(existing, *newName)) newName = existing;
  }
  renameGroupTo(name, *newName);
}

void SessionStore::renameGroupTo(const std::string& from, const std::string& to) {
  sessions.edit([&](std::vector<SessionRecord>& records) {
    bool changed = false;
    for (SessionRecord& record : records) {
      // Records already spelled exactly `to` are skipped, so the change flag reports only real
      // edits.
      if (!record.group || !sameName(*record.group, from) || *record.group == to) continue;
      record.group = to;
      changed = true;
    }
    return changed;
  });
  collapsedGroups.update([&](std::set<std::string>& names) {
    // The collapsed state carries over only if `from` was collapsed; any spelling of `to` is then
    // replaced by `to` alone. If `from` was open, `to` keeps its own state.
    if (eraseName(names, from)) {
      eraseName(names, to);
      names.insert(to);
    }
  });
  groupOrder.set(replacing(*groupOrder, from, to));

  const std::string fromKey = ListOrder::customGroupKey(from);
  const std::string toKey = ListOrder::customGroupKey(to);
  auto sections = *sectionOrder;
  for (auto& [grouping, ids] : sections) ids = replacing(ids, fromKey, toKey);
  sectionOrder.set(std::move(sections));

  auto orders = *manualOrder;
  if (auto moved = takeEntry(orders, fromKey)) {
    // When both groups were sorted by hand, the renamed group's order comes
    // first and the other's sessions follow, so neither order is lost.
    std::optional<std::vector<std::string>> other = takeEntry(orders, toKey);
    if (other) {
      for (const std::string& id : *other) {
        // Sessions already in moved are not added twice: moved [s1, s2] with other [s2, s3] gives
        // [s1, s2, s3].
        if (std::find(moved->begin(), moved->end(), id) == moved->end()) moved->push_back(id);
      }
    }
    orders[toKey] = std::move(*moved);
  }
  manualOrder.set(std::move(orders));
  save();
}

void SessionStore::removeGroupNow(const std::string& name) {
  std::set<Uuid> members;
  for (const SessionRecord& record : *sessions) {
    if (record.group && sameName(*record.group, name)) members.insert(record.id);
  }
  // The members become ungrouped, and then every trace of the name is dropped: its collapsed
  // entry, its group order place, its section keys in every grouping, and its hand order.
  moveNow(members, std::nullopt);
  collapsedGroups.update([&](std::set<std::string>& names) { eraseName(names, name); });
  groupOrder.set(removing(*groupOrder, name));
  const std::string key = ListOrder::customGroupKey(name);
  auto sections = *sectionOrder;
  for (auto& [grouping, ids] : sections) ids = removing(ids, key);
  sectionOrder.set(std::move(sections));
  auto orders = *manualOrder;
  takeEntry(orders, key);
  manualOrder.set(std::move(orders));
}
