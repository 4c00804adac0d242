#pragma once
// The session list's model: which sessions the sidebar lists and in which
// sections and order, which rows are selected, and what a drag, a drop and a
// group move do. Everything is computed from the store at the moment of the
// call; the model keeps only the list's own flags (the drag flags, whether
// the archived section is open), the sections and archived sessions worked
// out for each tab (`KeptSections`: brought up to date when only records
// changed, worked out again when what else they are made from is stored
// into) and, while a drag runs, the sections as they were when it began. Sections hold the
// store's shared copies of the records, never copies of their own. The
// selection is the store's (`SessionStore::pickedRows`): the model works
// out what a click, a key or a drop picks and hands it to the store's
// `pick`.
//
// Owner: the session list view, one per list. Holds the store strongly (the
// store outlives every view). Context: the main thread only.
//
// A drag freezes the list: aim and drop use the sections shown when the drag
// began, and the store changes a drop asks for are made once the drag has
// ended, so no row the pointer is over goes away under it.

#include "List/KeptSections.h"
#include "List/SessionSection.h"
#include "Model/RowSelection.h"
#include "Store/SessionStore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class SessionListModel {
 public:
  /// Runs a task on a later turn of the main loop.
  using Later = std::function<void(std::function<void()>)>;

  /// Status sections, in the order the list shows them.
  static const std::vector<std::string>& statusTitles();
  /// Where a session without a group sits in status grouping: its place in
  /// statusTitles().
  static std::size_t statusSectionOf(const SessionRecord& record);
  /// The status sections' and the archived sessions' order: newest
  /// activity first, a session without a time last.
  static bool newerFirst(const SessionRecord& a, const SessionRecord& b);

  /// `later` defaults to an idle source on the default main context.
  explicit SessionListModel(std::shared_ptr<SessionStore> store, Later later = {});

  SessionStore& store() const { return *store_; }

  // ---- The list's own flags ------------------------------------------------

  /// The archived section is open.
  bool showArchived = false;
  bool dragging() const { return dragging_; }
  bool draggingGroup() const { return draggingGroup_; }

  // ---- Sections ------------------------------------------------------------

  /// The listed sessions (not archived; of the active project only) split
  /// into automatic sections and custom groups.
  SectionParts sectionParts() const;
  /// The status or worktree sections of `records` (sessions without a group).
  std::vector<SessionSection> defaultGroups(SharedRecords records) const;
  /// The sections in display order: empty automatic sections dropped, hand
  /// orders applied. While a drag runs, the sections it began with. Worked
  /// out once for each tab shown, brought up to date when only the records
  /// changed, and worked out again once anything else they are made from
  /// (sources()) was stored into; the reference holds until the next call
  /// after a change to the store: hold on to a copy across one.
  const std::vector<SessionSection>& groups() const;
  /// The generations of the store's properties the sections of every tab
  /// are made from (all but which tab is active).
  using Sources = std::array<std::uint64_t, 6>;
  Sources sources() const;
  /// The archived sessions of the active project, newest activity first;
  /// kept as the sections are, and the reference holds as theirs does.
  const SharedRecords& archivedSessions() const;
  /// Whether the section is a collapsed custom group.
  bool collapsed(const SessionSection& section) const;
  /// Whether the section's rows are in the list: not collapsed, or a drag runs.
  bool rowsShown(const SessionSection& section) const { return dragging_ || !collapsed(section); }
  /// Whether the New Group drop section is in the list: sessions are dragged.
  bool newGroupShown() const { return dragging_ && !draggingGroup_; }
  /// The rows the user sees, top to bottom: those of expanded sections, then
  /// the archived ones while that section is open; the rows a range runs
  /// over. A drag's showing of collapsed groups does not count: while it
  /// runs, the rows seen when it began.
  std::vector<Uuid> visibleRows() const;

  /// What following the records' changes did so far; for tests.
  const KeptSections::Counts& keptCounts() const { return kept_.counts(); }

  /// Turns hand sorting of the section on (keeping its present order) or off.
  void toggleHandSort(const SessionSection& section);

  // ---- Selection -----------------------------------------------------------

  /// The rows shown selected: the store's picked rows, none without a
  /// selected session. Widgets only show them: a row needs no widget to be
  /// picked, and one made again keeps nothing of its own.
  std::set<Uuid> selectedRows() const;
  /// The user selected `rows`: may change the store's selection, which it
  /// never clears.
  void setSelection(const std::set<Uuid>& rows);
  /// A click on `row` with `keys` held.
  void click(const Uuid& row, PickKeys keys);
  /// Select All: every row the user can see.
  void selectAll();
  /// A keyboard step of `by` rows with `keys` held; the row stepped to, if any.
  std::optional<Uuid> step(int by, PickKeys keys);
  /// Home (`last` false) or End with `keys` held; the row moved to, if any.
  std::optional<Uuid> stepToEnd(bool last, PickKeys keys);
  /// Ctrl+Space: the keyboard cursor's row picked or let go.
  void toggleCursor();
  /// The keyboard cursor's row, if it is one the user can see.
  std::optional<Uuid> cursor() const;
  /// The project the header and start buttons refer to.
  std::optional<Repo> contextRepo() const;

  /// The sessions a click on `row` acts on through the menu: the visible
  /// selected rows when `row` is one of several selected, else `row` alone.
  std::set<Uuid> clickedIds(const Uuid& row) const;
  /// The sessions the hover button of `record`'s row acts on: as
  /// clickedIds, then only those in the store whose archived mark equals
  /// the record's.
  std::set<Uuid> hoverActingSet(const SessionRecord& record) const;

  // ---- Drag and drop -------------------------------------------------------

  static std::string dragPayload(const Uuid& id) { return id.upper(); }
  static std::string groupPayload(const std::string& name) { return ListOrder::customGroupKey(name); }
  /// The group a payload carries, or none.
  static std::optional<std::string> payloadGroup(const std::string& text);

  /// A drag of sessions (or of a group) has begun: freezes the sections.
  void beginDrag(bool group);
  /// The drag has ended: thaws the sections and makes the changes its drop
  /// asked for. A new group's name is asked for on a later turn.
  void endDrag();

  /// The sessions a drag carries: the parsed ids, or every visible selected
  /// row when all of them are selected.
  std::set<Uuid> dragged(const std::vector<std::string>& texts) const;
  /// Where the dragged sessions may land in the section at `position` of
  /// groups(); anywhere past the end (New Group, archived).
  DropPlacement placement(const std::vector<std::string>& texts, std::size_t position) const;
  /// A drop of sessions at gap `index` of `section`, or of a group on it.
  void drop(const std::vector<std::string>& texts, std::int64_t index, const SessionSection& section);
  /// A group dropped between sections, with `position` section headers above.
  void groupDrop(const std::string& name, std::size_t position);
  /// Moves the group's section before (or after) the section `target` and
  /// saves the order of the current grouping.
  void moveGroup(const std::string& name, const std::string& target, bool after);
  /// Makes a new group of the dragged sessions; the name is asked for on a
  /// later turn of the main loop, after the drag has ended.
  void newGroup(const std::vector<std::string>& texts);

 private:
  SharedRecords listedSessions() const;
  std::vector<SessionSection> statusSections(SharedRecords records) const;
  std::vector<SessionSection> worktreeSections(SharedRecords records) const;
  std::vector<SessionSection> currentGroups() const;
  SharedRecords currentArchived() const;
  /// Brings what is kept up to the store's present sources.
  void followSources() const;
  std::vector<std::string> currentKeyOrder() const;
  void afterDrag(std::function<void()> change);
  /// The session selected once `rows` are picked; none: it stays.
  std::optional<Uuid> selectedAmong(const std::set<Uuid>& rows) const;
  /// Hands the user's pick to the store, which keeps the selection.
  void pick(const RowSelection& next);
  void placeInHandOrder(const std::set<Uuid>& ids, std::int64_t index, const SessionSection& section);

  std::shared_ptr<SessionStore> store_;
  Later later_;
  bool dragging_ = false;
  bool draggingGroup_ = false;
  std::optional<std::vector<SessionSection>> frozen_;
  /// What is kept for each tab, and the sources it was last brought up to.
  mutable std::optional<Sources> madeFrom_;
  mutable KeptSections kept_;
  std::optional<std::vector<Uuid>> frozenVisible_;
  std::vector<std::function<void()>> afterDrag_;
};
