/*
 * Builds the context menu for a set of session ids as MenuEntry values whose actions call the
 * store or the list model. build looks up the picked records in the store. If every one is
 * archived, only restore and remove entries are offered. Otherwise it adds per-session entries
 * when one record is picked, a hand-sort toggle, the Move to Group submenu, group entries when the
 * grouped records share one group, and disconnect and archive. Actions hold the store through a
 * shared_ptr; the sort and group-move actions hold the list by reference, so the list must outlive
 * the menu's actions.
 */
#include "List/SessionMenu.h"

#include <algorithm>

namespace {

// Wraps the no-argument action in the entry's bool-taking action, ignoring the bool.
MenuEntry item(std::string title, std::function<void()> action, bool enabled = true) {
  MenuEntry entry{MenuEntry::Kind::item, std::move(title), enabled, false, {}, {}};
  entry.action = [action = std::move(action)](bool) { action(); };
  return entry;
}

MenuEntry divider() { return MenuEntry{MenuEntry::Kind::divider, "", true, false, {}, {}}; }

// Returns copies in the store's order; ids the store lacks are dropped.
std::vector<SessionRecord> picked(const SessionStore& store, const std::set<Uuid>& ids) {
  std::vector<SessionRecord> records;
  for (const SessionRecord& record : *store.sessions) {
    if (ids.contains(record.id)) records.push_back(record);
  }
  return records;
}

std::vector<MenuEntry> archivedMenu(const std::shared_ptr<SessionStore>& store, const std::set<Uuid>& ids) {
  return {item("Restore & Resume", [store, ids] { store->restoreAndResume(ids); }),
          item("Restore", [store, ids] { store->restore(ids); }), divider(),
          item("Remove\u2026", [store, ids] { store->requestDelete(ids); })};
}

void addSingleSessionEntries(std::vector<MenuEntry>& menu, const std::shared_ptr<SessionStore>& store,
                             const SessionRecord& record) {
  menu.push_back(item(record.isFlagged() ? "Clear Return Mark" : "Mark to Return To",
                      [store, id = record.id] { store->toggleFlag(id); }));
  menu.push_back(
      item(record.isDone() ? "Mark as Not Done" : "Mark as Done", [store, id = record.id] { store->toggleDone(id); }));
  menu.push_back(item("Rename\u2026", [store, id = record.id] { store->rename(id); }));
  menu.push_back(item(record.muted ? "Unmute Notifications" : "Mute Notifications",
                      [store, id = record.id] { store->toggleMute(id); }));
  // Restoring links is offered only when the record holds a non-empty list of removed links.
  if (record.removedMergeRequests && !record.removedMergeRequests->empty()) {
    menu.push_back(item("Restore Removed Links", [store, id = record.id] { store->restoreRemovedMergeRequests(id); }));
  }
  menu.push_back(divider());
}

// True when every picked record's id appears in the section; an empty pick is always held.
bool holdsAll(const SessionSection& section, const std::vector<SessionRecord>& records) {
  return std::all_of(records.begin(), records.end(), [&](const SessionRecord& record) {
    return std::any_of(section.sessions.begin(), section.sessions.end(),
                       [&](const SessionRecord& shown) { return shown.id == record.id; });
  });
}

void addSortToggle(std::vector<MenuEntry>& menu, SessionListModel& list, const std::vector<SessionSection>& sections,
                   const std::vector<SessionRecord>& records) {
  // The toggle is added for the first section that holds all the picked records. If they span
  // sections, no toggle is added.
  for (const SessionSection& section : sections) {
    if (!holdsAll(section, records)) continue;
    // The toggle is shown checked when the section already has a hand order.
    MenuEntry toggle{MenuEntry::Kind::toggle,
                     "Sort \u201C" + section.title + "\u201D by Hand",
                     true,
                     list.store().manualOrder->contains(section.id),
                     {},
                     {}};
    // The section is copied into the closure, while the list is captured by reference.
    toggle.action = [&list, section](bool) { list.toggleHandSort(section); };
    menu.push_back(std::move(toggle));
    return;
  }
}

MenuEntry moveToGroupMenu(const std::shared_ptr<SessionStore>& store, const std::set<Uuid>& ids,
                          const std::vector<SessionRecord>& records) {
  MenuEntry submenu{MenuEntry::Kind::submenu, "Move to Group", true, false, {}, {}};
  const std::vector<std::string> names = store->groupNames();
  for (const std::string& name : names) {
    // A group is disabled when every picked record is already in it.
    const bool allIn =
        std::all_of(records.begin(), records.end(), [&](const SessionRecord& record) { return record.group == name; });
    submenu.entries.push_back(item(
        name, [store, ids, name] { store->move(ids, name); }, !allIn));
  }
  if (!names.empty()) submenu.entries.push_back(divider());
  submenu.entries.push_back(item("New Group\u2026", [store, ids] { store->newGroup(ids); }));
  return submenu;
}

// Ungrouped records are skipped. Example: groups x, none, x give x; x and y give none.
std::optional<std::string> sharedGroup(const std::vector<SessionRecord>& records) {
  std::optional<std::string> shared;
  for (const SessionRecord& record : records) {
    if (!record.group) continue;
    if (shared && *shared != *record.group) return std::nullopt;
    shared = record.group;
  }
  return shared;
}

void addGroupEntries(std::vector<MenuEntry>& menu, SessionListModel& list, const std::vector<SessionSection>& sections,
                     const std::string& name) {
  // shared_from_this requires that the store is owned by a shared_ptr; the actions keep the store
  // alive through it.
  const std::shared_ptr<SessionStore> store = list.store().shared_from_this();
  menu.push_back(item("Rename Group \u201C" + name + "\u201D\u2026", [store, name] { store->renameGroup(name); }));
  menu.push_back(item("Ungroup \u201C" + name + "\u201D", [store, name] { store->removeGroup(name); }));
  const std::string key = ListOrder::customGroupKey(name);
  // The neighbours in display order. If the group's section is not shown, both stay empty and both
  // move entries are disabled.
  auto at = std::find_if(sections.begin(), sections.end(), [&](const SessionSection& s) { return s.id == key; });
  std::optional<std::string> above, below;
  if (at != sections.end()) {
    if (at != sections.begin()) above = std::prev(at)->id;
    if (std::next(at) != sections.end()) below = std::next(at)->id;
  }
  menu.push_back(item(
      "Move Group Up",
      [&list, name, above] {
        // Up moves the group before the section above it; Down moves it after the section below.
        if (above) list.moveGroup(name, *above, false);
      },
      above.has_value()));
  menu.push_back(item(
      "Move Group Down",
      [&list, name, below] {
        if (below) list.moveGroup(name, *below, true);
      },
      below.has_value()));
}

}  // namespace

namespace SessionMenu {

std::vector<MenuEntry> build(SessionListModel& list, const std::set<Uuid>& ids) {
  const std::shared_ptr<SessionStore> store = list.store().shared_from_this();
  const std::vector<SessionRecord> records = picked(*store, ids);
  if (records.empty()) return {};
  // A pick made only of archived sessions gets just the archived menu.
  if (std::all_of(records.begin(), records.end(), [](const SessionRecord& r) { return r.isArchived(); })) {
    return archivedMenu(store, ids);
  }
  std::vector<MenuEntry> menu;
  if (records.size() == 1) addSingleSessionEntries(menu, store, records.front());
  // A copy, since the reference from groups() may not survive a change to the store.
  const std::vector<SessionSection> sections = list.groups();
  addSortToggle(menu, list, sections, records);
  menu.push_back(moveToGroupMenu(store, ids, records));
  if (std::any_of(records.begin(), records.end(), [](const SessionRecord& r) { return r.group.has_value(); })) {
    menu.push_back(item("Remove from Group", [store, ids] { store->move(ids, std::nullopt); }));
  }
  if (std::optional<std::string> group = sharedGroup(records)) addGroupEntries(menu, list, sections, *group);
  menu.push_back(divider());
  if (std::any_of(records.begin(), records.end(),
                  [](const SessionRecord& r) { return r.state != SessionState::exited; })) {
    menu.push_back(item("Disconnect", [store, ids] { store->requestDisconnect(ids, false); }));
  }
  menu.push_back(item("Archive", [store, ids] { store->requestDisconnect(ids, true); }));
  return menu;
}

}  // namespace SessionMenu
