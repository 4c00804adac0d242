/*
 * Works out from the store, on each call, what the session list shows, which rows are selected and
 * what a drag and drop changes. listedSessions keeps the unarchived records of the active project.
 * sectionParts splits them into grouped and ungrouped ones; defaultGroups turns the ungrouped ones
 * into status or worktree sections. currentGroups merges those sections with the custom groups in
 * the store's section order and applies hand orders. groups() and archivedSessions() serve what
 * kept_ holds, which followSources refreshes from the store's generations, or the frozen copy
 * while a drag runs. Selection methods build a RowSelection over visibleRows() and hand it to the
 * store's pick. Store changes asked for by a drop go through afterDrag, which holds them until
 * endDrag.
 */
#include "List/SessionListModel.h"

#include "base/MainLoopSources.h"
#include "base/Utf8.h"

#include <glibmm/main.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

// The worktree label that byLabel sorts first and that worktreeSections shows as "MAIN".
constexpr std::string_view mainLabel = "main";

// Takes the records by value, so the caller's order is untouched. The stable sort keeps the input
// order among records that newerFirst treats as equal.
SharedRecords byActivity(SharedRecords records) {
  records.stableSort(SessionListModel::newerFirst);
  return records;
}

std::set<Uuid> idsOf(const SharedRecords& records) {
  std::set<Uuid> ids;
  for (const SessionRecord& record : records) ids.insert(record.id);
  return ids;
}

// std::includes needs both ranges sorted, which std::set gives. An empty `inner` is always
// contained.
bool containsAll(const std::set<Uuid>& outer, const std::set<Uuid>& inner) {
  return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

// The section's ids in their present order: the order that ListOrder::placing inserts the dropped
// ids into.
std::vector<Uuid> sessionIds(const SessionSection& section) {
  std::vector<Uuid> ids;
  ids.reserve(section.sessions.size());
  for (const SessionRecord& record : section.sessions) ids.push_back(record.id);
  return ids;
}

/// A project's worktrees in the list's order: the main worktree first, then
/// the others by label.
std::vector<std::pair<std::string_view, SharedRecords*>> byLabel(
    std::unordered_map<std::string_view, SharedRecords>& worktrees) {
  // These pointers into the map's values stay valid only while nothing is inserted into or erased
  // from `worktrees`.
  std::vector<std::pair<std::string_view, SharedRecords*>> ordered;
  ordered.reserve(worktrees.size());
  for (auto& [label, sessions] : worktrees) ordered.emplace_back(label, &sessions);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    // When exactly one of the two labels is main, main comes first; otherwise the labels sort by
    // their bytes. For example, {"feat", "main", "alpha"} becomes main, alpha, feat.
    if ((a.first == mainLabel) != (b.first == mainLabel)) return a.first == mainLabel;
    return a.first < b.first;
  });
  return ordered;
}

}  // namespace

// Flagged records go to index 0, "Return to", whatever their state. Any other record goes to its
// state's index in `order` plus one: needsYou gives 1 ("Needs you") and exited gives 7 ("Exited").
// A state missing from `order` gives 7 + 1 = 8, which is past the last title, so statusSections
// leaves that record out.
std::size_t SessionListModel::statusSectionOf(const SessionRecord& record) {
  if (record.isFlagged()) return 0;
  static const SessionState order[] = {SessionState::needsYou, SessionState::working, SessionState::background,
                                       SessionState::finished, SessionState::idle,    SessionState::unknown,
                                       SessionState::exited};
  return static_cast<std::size_t>(std::find(std::begin(order), std::end(order), record.state) - std::begin(order)) + 1;
}

// If b has no time, a comes first exactly when it has one. Two untimed records compare equal, so a
// stable sort keeps their order.
bool SessionListModel::newerFirst(const SessionRecord& a, const SessionRecord& b) {
  // A session without a time counts as the most distant past.
  if (!b.lastActivity) return a.lastActivity.has_value();
  if (!a.lastActivity) return false;
  return *a.lastActivity > *b.lastActivity;
}

// Must stay index-aligned with statusSectionOf: title i holds the records for which it returns i.
const std::vector<std::string>& SessionListModel::statusTitles() {
  static const std::vector<std::string> titles{"Return to", "Needs you", "Working", "Background",
                                               "Finished",  "Idle",      "Unknown", "Exited"};
  return titles;
}

SessionListModel::SessionListModel(std::shared_ptr<SessionStore> store, Later later)
    : store_(std::move(store)), later_(std::move(later)) {
  // An empty Later is replaced by a one-shot idle task on the main loop, so later_ is always
  // callable.
  if (!later_) {
    later_ = [](std::function<void()> task) { MainLoopSources::idleOnce("SessionListModel: later", std::move(task)); };
  }
}

// ---- Sections -------------------------------------------------------------------

SharedRecords SessionListModel::listedSessions() const {
  // No active root means that no project tab is chosen, so records of every project are listed.
  const std::optional<std::string>& active = *store_->activeRepoRoot;
  SharedRecords listed;
  for (const std::shared_ptr<const SessionRecord>& record : store_->sharedRecords()) {
    if (record->isArchived()) continue;
    if (active && record->repoRoot != *active) continue;
    listed.push_back(record);
  }
  return listed;
}

SectionParts SessionListModel::sectionParts() const {
  SharedRecords grouped;
  SharedRecords ungrouped;
  const SharedRecords listed = listedSessions();
  // Only the presence of a group decides the split. Grouped records are ordered by
  // ListOrder::customGroups with the stored group order.
  for (const std::shared_ptr<const SessionRecord>& record : listed.shared()) {
    (record->group ? grouped : ungrouped).push_back(record);
  }
  return {defaultGroups(std::move(ungrouped)), ListOrder::customGroups(grouped, *store_->groupOrder)};
}

std::vector<SessionSection> SessionListModel::defaultGroups(SharedRecords records) const {
  // Any grouping mode other than status gives worktree sections.
  if (*store_->groupMode == GroupMode::status) return statusSections(std::move(records));
  return worktreeSections(std::move(records));
}

std::vector<SessionSection> SessionListModel::statusSections(SharedRecords records) const {
  const std::vector<std::string>& titles = statusTitles();
  std::vector<SessionSection> sections;
  // All eight status sections are made, even empty ones, with the title as both id and title;
  // currentGroups later drops the empty ones.
  for (const std::string& title : titles) sections.push_back({title, title, std::nullopt, {}});
  // Records are sorted before they are dealt out, so each section ends up newest first.
  const SharedRecords sorted = byActivity(std::move(records));
  for (const std::shared_ptr<const SessionRecord>& record : sorted.shared()) {
    const std::size_t position = statusSectionOf(*record);
    if (position < sections.size()) sections[position].sessions.push_back(record);
  }
  return sections;
}

std::vector<SessionSection> SessionListModel::worktreeSections(SharedRecords records) const {
  // Each record once, in the order given, into its project's worktree. The
  // keys are views of the records' own texts, which `records` holds.
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, SharedRecords>> byRoot;
  for (const std::shared_ptr<const SessionRecord>& record : records.shared()) {
    // A record whose root matches no repo in the store produces no section.
    byRoot[record->repoRoot][record->worktreeLabel].push_back(record);
  }
  // With a tab active, the title is just the worktree label; otherwise the project name comes
  // first, as in "app · MAIN".
  const bool tabActive = store_->activeRepoRoot->has_value();
  std::vector<SessionSection> sections;
  for (const Repo& repo : *store_->repos) {
    // A hand-edited state file may hold two projects with one root; the
    // first one names the sections, so their ids stay unique.
    auto found = byRoot.find(repo.root);
    if (found == byRoot.end()) continue;
    for (auto& [label, sessions] : byLabel(found->second)) {
      const std::string shown = label == mainLabel ? "MAIN" : std::string(label);
      // The id is the root, a newline and the raw label (for example "/src/app\nmain"), so it
      // stays distinct across projects even though the title shows "MAIN".
      sections.push_back({repo.root + "\n" + std::string(label), tabActive ? shown : repo.name + " \u00B7 " + shown,
                          std::nullopt, std::move(*sessions)});
    }
    byRoot.erase(found);
  }
  return sections;
}

// Passes the same slot and name lists that currentGroups gives store_->sections, including empty
// default sections, so moveGroup orders against every slot.
std::vector<std::string> SessionListModel::currentKeyOrder() const {
  SectionParts parts = sectionParts();
  std::vector<std::string> slots;
  for (const SessionSection& section : parts.defaults) slots.push_back(section.id);
  std::vector<std::string> names;
  for (const ListOrder::CustomGroup& group : parts.custom) names.push_back(group.name);
  return store_->sections(slots, names);
}

std::vector<SessionSection> SessionListModel::currentGroups() const {
  SectionParts parts = sectionParts();
  std::vector<std::string> slots;
  slots.reserve(parts.defaults.size());
  std::vector<SessionSection> candidates;
  candidates.reserve(parts.defaults.size() + parts.custom.size());
  // Every default section's id goes into `slots`, so the stored order is asked with all of them;
  // only non-empty sections become candidates.
  for (SessionSection& section : parts.defaults) {
    slots.push_back(section.id);
    if (!section.sessions.empty()) candidates.push_back(std::move(section));
  }
  std::vector<std::string> names;
  for (ListOrder::CustomGroup& group : parts.custom) {
    names.push_back(group.name);
    std::string key = ListOrder::customGroupKey(group.name);
    // A custom group's section uses the group key as its id and the group name as both title and
    // custom mark.
    candidates.push_back(SessionSection{std::move(key), group.name, group.name, std::move(group.sessions)});
  }
  // By id, as views of the candidates' ids: a candidate leaves the index
  // before it is taken.
  std::unordered_map<std::string_view, std::size_t> byKey;
  byKey.reserve(candidates.size());
  // If two candidates share an id, emplace keeps the first index.
  for (std::size_t index = 0; index < candidates.size(); ++index) byKey.emplace(candidates[index].id, index);
  const auto& manual = *store_->manualOrder;
  std::vector<SessionSection> sections;
  sections.reserve(candidates.size());
  for (const std::string& key : store_->sections(slots, names)) {
    auto found = byKey.find(key);
    // Keys with no candidate, such as empty default sections, are skipped. A candidate whose key
    // store_->sections does not return is left out.
    if (found == byKey.end()) continue;
    const std::size_t index = found->second;
    // Erasing the entry means a key repeated in the stored order takes its candidate only once,
    // before it is moved from.
    byKey.erase(found);
    SessionSection& section = sections.emplace_back(std::move(candidates[index]));
    if (auto order = manual.find(section.id); order != manual.end()) {
      // Hand orders are looked up by section id, the same key that toggleHandSort and
      // placeInHandOrder store under.
      section.sessions = ListOrder::manuallyOrdered(section.sessions, order->second);
    }
  }
  return sections;
}

SessionListModel::Sources SessionListModel::sources() const {
  const SessionStore& store = *store_;
  // The order matters: followSources treats a change in element 0 (sessions) alone as a
  // records-only change.
  return {store.sessions.generation(),   store.repos.generation(),        store.groupMode.generation(),
          store.groupOrder.generation(), store.sectionOrder.generation(), store.manualOrder.generation()};
}

void SessionListModel::followSources() const {
  // Asked several times a turn (the list's update, its menus and headers)
  // and again at each tab switch: a change of the records alone (an
  // agent's state, a burst of exits) is followed record by record; what
  // else the sections are made from, stored into, has them worked out
  // again. A tab's are a pointer a session.
  const Sources now = sources();
  // With every generation unchanged, what kept_ holds still stands.
  if (madeFrom_ == now) return;
  const auto& records = store_->sharedRecords();
  // On the first call madeFrom_ is empty, so everything is worked out fresh. Example: madeFrom_
  // {4,2,1,1,1,1} and now {5,2,1,1,1,1} differ only in sessions, so kept_ follows the records; a
  // change in any later element resets it.
  const bool recordsAlone = madeFrom_ && std::equal(now.begin() + 1, now.end(), madeFrom_->begin() + 1);
  if (recordsAlone) {
    kept_.follow(records, {*store_->groupMode, &*store_->repos, &*store_->manualOrder});
  } else {
    kept_.reset(records);
  }
  madeFrom_ = now;
}

const std::vector<SessionSection>& SessionListModel::groups() const {
  // During a drag the sections from beginDrag are returned, without following the store.
  if (frozen_) return *frozen_;
  followSources();
  // kept_ is asked for the active project root's sections and is given currentGroups as the way to
  // build them.
  return kept_.sections(*store_->activeRepoRoot, [this] { return currentGroups(); });
}

SharedRecords SessionListModel::currentArchived() const {
  const std::optional<std::string>& active = *store_->activeRepoRoot;
  SharedRecords archived;
  for (const std::shared_ptr<const SessionRecord>& record : store_->sharedRecords()) {
    // The same project filter as listedSessions, but it keeps only the archived records.
    if (record->isArchived() && (!active || record->repoRoot == *active)) archived.push_back(record);
  }
  return byActivity(std::move(archived));
}

const SharedRecords& SessionListModel::archivedSessions() const {
  followSources();
  return kept_.archived(*store_->activeRepoRoot, [this] { return currentArchived(); });
}

// Only custom groups collapse. An exact name match is tried first, then any stored name that
// Utf8::canonicallyEqual reports equal.
bool SessionListModel::collapsed(const SessionSection& section) const {
  if (!section.custom) return false;
  const auto& names = *store_->collapsedGroups;
  if (names.contains(*section.custom)) return true;
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return Utf8::canonicallyEqual(name, *section.custom); });
}

std::vector<Uuid> SessionListModel::visibleRows() const {
  // During a drag these are the rows captured at beginDrag, so groups the drag expands do not join
  // ranges or steps.
  if (frozenVisible_) return *frozenVisible_;
  std::vector<Uuid> rows;
  for (const SessionSection& section : groups()) {
    if (collapsed(section)) continue;
    for (const SessionRecord& record : section.sessions) rows.push_back(record.id);
  }
  if (showArchived) {
    // Archived rows come after every section's rows, and only while the archived section is open.
    for (const SessionRecord& record : archivedSessions()) rows.push_back(record.id);
  }
  return rows;
}

void SessionListModel::toggleHandSort(const SessionSection& section) {
  // A section that is already hand-sorted is switched off by storing no order. Otherwise its
  // present order is stored as upper-case id strings.
  if (store_->manualOrder->contains(section.id)) return store_->sortByHand(section.id, std::nullopt);
  std::vector<std::string> entry;
  for (const SessionRecord& record : section.sessions) entry.push_back(record.id.upper());
  store_->sortByHand(section.id, entry);
}

// ---- Selection ------------------------------------------------------------------

std::set<Uuid> SessionListModel::selectedRows() const {
  // Without a selected session no row shows as selected, even if the store still holds picked
  // rows.
  if (!store_->selectedId->has_value()) return {};
  return store_->pickedRows().rows;
}

void SessionListModel::setSelection(const std::set<Uuid>& rows) {
  // Copying the store's pick keeps its other fields; only the rows are replaced.
  RowSelection next = store_->pickedRows();
  next.rows = rows;
  pick(next);
}

std::optional<Uuid> SessionListModel::selectedAmong(const std::set<Uuid>& rows) const {
  // One row added is the one the user just picked; else the selection stays
  // while picked, or goes to the first picked row in the list's order.
  const std::set<Uuid> before = selectedRows();
  std::vector<Uuid> added;
  // Both sets are sorted, as set_difference needs. Example: before {A,B} and rows {A,B,C} give
  // added {C}, so C becomes selected. Two or more added rows fall through to the rules below.
  std::set_difference(rows.begin(), rows.end(), before.begin(), before.end(), std::back_inserter(added));
  if (added.size() == 1) return added.front();
  const std::optional<Uuid>& selected = *store_->selectedId;
  if (selected && rows.contains(*selected)) return selected;
  // Otherwise the first picked row from the top wins, searching the sections and then the archived
  // rows. No match gives none, which leaves the selection where it is.
  for (const SessionSection& section : groups()) {
    for (const SessionRecord& record : section.sessions) {
      if (rows.contains(record.id)) return record.id;
    }
  }
  for (const SessionRecord& record : archivedSessions()) {
    if (rows.contains(record.id)) return record.id;
  }
  return std::nullopt;
}

// Every selection path (click, step, select all, set) ends here, so the selected session is worked
// out the same way for each.
void SessionListModel::pick(const RowSelection& next) { store_->pick(next, selectedAmong(next.rows)); }

void SessionListModel::click(const Uuid& row, PickKeys keys) {
  // RowSelecting is given visibleRows(), so ranges run only over rows the user sees.
  pick(RowSelecting::click(store_->pickedRows(), row, keys, visibleRows()));
}

void SessionListModel::selectAll() { pick(RowSelecting::all(store_->pickedRows(), visibleRows())); }

std::optional<Uuid> SessionListModel::step(int by, PickKeys keys) {
  const RowSelection next = RowSelecting::step(store_->pickedRows(), by, keys, visibleRows());
  pick(next);
  // Returns the cursor of the selection just computed, which the caller can use to scroll.
  return next.cursor;
}

std::optional<Uuid> SessionListModel::stepToEnd(bool last, PickKeys keys) {
  const RowSelection next = RowSelecting::toEnd(store_->pickedRows(), last, keys, visibleRows());
  pick(next);
  return next.cursor;
}

void SessionListModel::toggleCursor() { pick(RowSelecting::toggleCursor(store_->pickedRows(), visibleRows())); }

std::optional<Uuid> SessionListModel::cursor() const {
  // A cursor on a row in a collapsed group, in another project or in the closed archived section
  // reports none.
  const std::optional<Uuid>& at = store_->pickedRows().cursor;
  if (!at) return std::nullopt;
  const std::vector<Uuid> rows = visibleRows();
  if (std::find(rows.begin(), rows.end(), *at) == rows.end()) return std::nullopt;
  return at;
}

std::optional<Repo> SessionListModel::contextRepo() const {
  std::optional<std::string> key = *store_->activeRepoRoot;
  // The shown selection's project wins over the active tab. A root that matches no stored repo
  // gives none.
  if (std::optional<SessionRecord> shown = store_->shownSelection()) key = shown->repoRoot;
  if (!key) return std::nullopt;
  for (const Repo& repo : *store_->repos) {
    if (repo.root == *key) return repo;
  }
  return std::nullopt;
}

std::set<Uuid> SessionListModel::clickedIds(const Uuid& row) const {
  const std::set<Uuid> selected = selectedRows();
  // A click on an unselected row, or with fewer than two rows selected, acts on that row alone.
  if (selected.size() < 2 || !selected.contains(row)) return {row};
  // Selected rows the user cannot see (another project, a collapsed group,
  // the closed archived section) are left alone.
  const std::vector<Uuid> rows = visibleRows();
  const std::set<Uuid> visible(rows.begin(), rows.end());
  // The clicked row is always in the set, even where visibleRows lacks it.
  std::set<Uuid> ids{row};
  for (const Uuid& id : selected) {
    if (visible.contains(id)) ids.insert(id);
  }
  return ids;
}

std::set<Uuid> SessionListModel::hoverActingSet(const SessionRecord& record) const {
  const std::set<Uuid> targets = clickedIds(record.id);
  std::set<Uuid> acting;
  for (const SessionRecord& other : *store_->sessions) {
    // Only ids found in the store's sessions are kept, and only those on the hovered row's side of
    // archiving.
    if (targets.contains(other.id) && other.isArchived() == record.isArchived()) acting.insert(other.id);
  }
  return acting;
}

// ---- Drag and drop --------------------------------------------------------------

std::optional<std::string> SessionListModel::payloadGroup(const std::string& text) {
  // A group payload is the customGroupKey prefix followed by the name, so session payloads
  // (upper-case ids) give none.
  if (!text.starts_with(ListOrder::customGroupKeyPrefix)) return std::nullopt;
  return text.substr(ListOrder::customGroupKeyPrefix.size());
}

void SessionListModel::beginDrag(bool group) {
  // A second begin during a drag keeps the first freeze and its kind.
  if (dragging_) return;
  // Both values are taken before either freeze is set, so they come from the live store; frozen_
  // is built by currentGroups directly, bypassing kept_.
  frozenVisible_ = visibleRows();
  frozen_ = currentGroups();
  dragging_ = true;
  draggingGroup_ = group;
}

void SessionListModel::endDrag() {
  if (!dragging_) return;
  dragging_ = false;
  draggingGroup_ = false;
  frozen_.reset();
  frozenVisible_.reset();
  // The queued changes are moved out before they run. dragging_ is already false, so a change that
  // calls afterDrag runs at once instead of growing the vector being looped over.
  std::vector<std::function<void()>> changes = std::move(afterDrag_);
  afterDrag_.clear();
  for (auto& change : changes) change();
}

void SessionListModel::afterDrag(std::function<void()> change) {
  // Outside a drag, a change runs immediately.
  if (dragging_) {
    afterDrag_.push_back(std::move(change));
  } else {
    change();
  }
}

std::set<Uuid> SessionListModel::dragged(const std::vector<std::string>& texts) const {
  std::set<Uuid> ids;
  for (const std::string& text : texts) {
    // Texts that do not parse as an id, such as a group payload, are ignored.
    if (auto id = Uuid::parse(text)) ids.insert(*id);
  }
  if (ids.empty()) return ids;
  const std::set<Uuid> selected = selectedRows();
  // If any dragged id is not selected, only the parsed ids are carried.
  if (!containsAll(selected, ids)) return ids;
  // Dragging one row of a selection drags every selected row the user can see.
  const std::vector<Uuid> rows = visibleRows();
  const std::set<Uuid> visible(rows.begin(), rows.end());
  for (const Uuid& id : selected) {
    // The parsed ids stay in the set even if they are not visible.
    if (visible.contains(id)) ids.insert(id);
  }
  return ids;
}

DropPlacement SessionListModel::placement(const std::vector<std::string>& texts, std::size_t position) const {
  const std::vector<SessionSection>& sections = groups();
  const std::set<Uuid> carried = dragged(texts);
  // A position past the last section (New Group, archived) or an empty load allows a drop
  // anywhere.
  if (position >= sections.size() || carried.empty()) return DropPlacement::anywhere;
  const SessionSection& section = sections[position];
  const bool allIn = containsAll(idsOf(section.sessions), carried);
  bool regroups = false;
  // Onto a custom group, a drop regroups when some carried session is not already in it. Onto an
  // automatic section, it regroups when any carried session that the store knows has a group,
  // since the drop takes it out.
  if (section.custom) {
    regroups = !allIn;
  } else {
    for (const Uuid& id : carried) {
      const SessionRecord* record = store_->record(id);
      if (record && record->group) regroups = true;
    }
  }
  if (store_->manualOrder->contains(section.id)) {
    // A hand-sorted section takes a drop anywhere when it reorders its own sessions or regroups.
    // Ungrouped sessions from another automatic section get none.
    return allIn || regroups ? DropPlacement::anywhere : DropPlacement::none;
  }
  // An unsorted section only accepts regrouping drops, which land at the top.
  return regroups ? DropPlacement::top : DropPlacement::none;
}

void SessionListModel::drop(const std::vector<std::string>& texts, std::int64_t index, const SessionSection& section) {
  if (!texts.empty()) {
    if (std::optional<std::string> group = payloadGroup(texts.front())) {
      // A group dropped on a section lands after it when the gap is past the middle. With 4
      // sessions, index 3 gives 6 > 4 (after) and index 2 gives 4 > 4 false (before).
      const bool after = 2 * index > static_cast<std::int64_t>(section.sessions.size());
      // The section's id is copied because the queued change runs after the drag. The closure
      // captures `this`, so the model must still exist at endDrag.
      const std::string target = section.id;
      afterDrag([this, name = *group, target, after] { moveGroup(name, target, after); });
      return;
    }
  }
  const std::set<Uuid> carried = dragged(texts);
  if (carried.empty()) return;
  // A hand-sorted target stores the new order first; any regroup is queued after it.
  if (store_->manualOrder->contains(section.id)) placeInHandOrder(carried, index, section);
  // If every carried session is already in the section, the drop only reorders.
  if (containsAll(idsOf(section.sessions), carried)) return;
  // A section with no custom mark passes none, so the store takes the sessions out of their
  // groups.
  afterDrag([store = store_, carried, group = section.custom] { store->move(carried, group); });
}

void SessionListModel::placeInHandOrder(const std::set<Uuid>& ids, std::int64_t index, const SessionSection& section) {
  std::vector<std::string> entry;
  // ListOrder::placing places the ids at the gap among the section's present ids. The upper-case
  // strings match what toggleHandSort stores.
  for (const Uuid& id : ListOrder::placing(ids, index, sessionIds(section))) entry.push_back(id.upper());
  afterDrag([store = store_, key = section.id, entry = std::move(entry)] { store->sortByHand(key, entry); });
}

void SessionListModel::groupDrop(const std::string& name, std::size_t position) {
  const std::vector<SessionSection>& sections = groups();
  if (sections.empty()) return;
  // A position at or past the end means after the last section; otherwise the drop goes before the
  // section at `position`. With 3 sections, position 3 gives after sections[2].
  const bool after = position >= sections.size();
  const std::string target = after ? sections.back().id : sections[position].id;
  afterDrag([this, name, target, after] { moveGroup(name, target, after); });
}

void SessionListModel::moveGroup(const std::string& name, const std::string& target, bool after) {
  // currentKeyOrder is read when the change runs, from the live store, and includes empty default
  // slots, so the stored order covers every section.
  std::vector<std::string> order = ListOrder::moving(ListOrder::customGroupKey(name), target, after, currentKeyOrder());
  const std::string grouping(GroupModes::name(*store_->groupMode));
  // The order is saved under the current grouping mode's name.
  store_->orderSections(grouping, order);
}

void SessionListModel::newGroup(const std::vector<std::string>& texts) {
  const std::set<Uuid> carried = dragged(texts);
  if (carried.empty()) return;
  // The name is asked for in a modal prompt, which must not run inside the
  // drop or the drag's end.
  afterDrag([store = store_, later = later_, carried] { later([store, carried] { store->newGroup(carried); }); });
}
