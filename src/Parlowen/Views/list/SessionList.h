#pragma once
// The session sidebar: a header with the project in context and the two
// start buttons, above a Gtk::ListBox of section headers and session rows.
//
// An update lays out the whole list as a plan (what each row is, whether it
// shows, what it shows) and hands it to a WindowedList (Views/kit), which
// holds row widgets only for the rows in and near view, measures them and
// keeps the rows in view, and the selected row, still while rows change
// height; New Group's rows keep their widgets, hidden while out of view.
// Store changes are gathered into one update per main-loop turn, and a row
// touches its widgets only when its content changes. A drag freezes the
// list: nothing is rebuilt, moved or removed until it ends (rows scrolled
// into view are still made), and it aims among the plan's rows, made or
// not. The selection is the model's: the rows show it, and a row made again
// or never made loses nothing. The list moves only when the user scrolls
// it, or to show a selection the store made on its own (just enough).
// Written in a file per concern: the plan (SessionListPlan.cpp), its rows'
// widgets made and filled for the window (SessionListWindow.cpp), the
// pointer among the rows (SessionListPointer.cpp); the header's content,
// picking, the drag and the row menu are helpers of their own.
//
// Owner: the main window; holds the store. Main thread.

#include "List/SessionListModel.h"
#include "Views/kit/ContextMenu.h"
#include "Views/kit/LandingScroller.h"
#include "Views/kit/WindowedList.h"
#include "Views/list/ListHeader.h"
#include "Views/list/ListHeaderContent.h"
#include "Views/list/SectionHeaderRow.h"
#include "Views/list/SessionListBox.h"
#include "Views/list/SessionListDrag.h"
#include "Views/list/SessionListPicking.h"
#include "Views/list/SessionRowMenu.h"
#include "Views/list/SessionRowWidget.h"
#include "Views/list/WorktreePromptSlot.h"
#include "base/ScopedConnection.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class SessionList : public Gtk::Box {
 public:
  /// `openUri` hands a link's address to the desktop; default: the
  /// desktop's handler.
  explicit SessionList(std::shared_ptr<SessionStore> store, std::function<void(const std::string&)> openUri = {});
  ~SessionList() override;

  SessionListModel& model() { return model_; }

  /// Puts the keyboard in the list, on the selected session's row (the
  /// first row when none is shown); false when no row can take it.
  bool focusPane();

  /// The row of a session, or null; for tests.
  SessionRowWidget* rowOf(const Uuid& id);
  /// The header of a section (by section id, or "new group", "archived").
  SectionHeaderRow* headerOf(const std::string& sectionId);
  SessionListBox& listBox() { return list_; }
  ListHeader& header() { return header_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  /// Opens the row menu for the row at `x`, `y` in the list, as a
  /// right-click there does.
  void openMenuAt(double x, double y) { rowMenu_.openAt(x, y); }
  /// The menu open now, if any; for tests.
  Gtk::PopoverMenu* openMenu() { return rowMenu_.openMenu(); }
  /// The updates made so far; for tests and measurements.
  int updateCount() const { return updates_; }
  /// The worktree prompt under the header; its project is the list's
  /// `worktreeRepo`.
  WorktreePromptSlot& worktreePrompt() { return worktreePrompt_; }
  /// Emitted on the list's 30-second tick, after the rows' times; the tab
  /// strip's usage bar follows it rather than keeping a timer.
  sigc::signal<void()>& signalTimeTick() { return timeTick_; }

  /// Applies the store's state now instead of on the next turn.
  void updateNow();
  /// How many row widgets the list box holds (spacers left out); for
  /// tests and measurements.
  int madeRows() const;
  /// What each row of the plan is and shows, one line a row, top to
  /// bottom; for tests.
  std::vector<std::string> planned() const;
  /// The rows a drag aims among, top to bottom, with the made widget of
  /// each (null for one out of view).
  std::vector<AimRow> aimRows(std::vector<ListRow*>* widgets);

  /// The New Group drop row's id.
  static constexpr std::string_view newGroupId = "new group";
  static constexpr std::string_view archivedId = "archived";

 private:
  /// One row of the plan: a section header, a session or New Group's row.
  /// Its key is a session row's session, or the key of a header's section.
  struct PlanRow : WindowedRows::Row {
    ListRow::Kind kind = ListRow::Kind::session;
    /// A header's (or New Group's row's) section id.
    std::string section;
    /// A session row's session, and the shared copy of its record the row
    /// was planned from.
    Uuid id;
    std::shared_ptr<const SessionRecord> record;
    /// Where in the plan the row's section header is (its own place, for a
    /// header): the section's id is that row's `section`, held once.
    std::size_t header = 0;
    // A header's look.
    SectionHeaderRow::Style style = SectionHeaderRow::Style::plain;
    std::string title;
    bool expanded = true;
    bool byHand = false;
    bool sortable = false;
  };

  /// The plan as the list's window sees it.
  class Rows : public WindowedRows {
   public:
    explicit Rows(SessionList& list) : list_(list) {}
    std::size_t rowCount() const override { return list_.plan_.size(); }
    const Row& row(std::size_t index) const override { return list_.plan_[index]; }
    std::optional<std::size_t> indexOf(const Uuid& key) const override;
    WindowedRow* make(std::size_t index) override { return list_.make(index); }
    bool fill(WindowedRow& widget, std::size_t index) override {
      return list_.fill(static_cast<ListRow&>(widget), index);
    }
    std::optional<std::size_t> followed() const override;
    bool holding() const override { return list_.model_.dragging(); }

   private:
    SessionList& list_;
  };
  /// What rows of a kind measure alike, for the window's guesses.
  enum HeightKind : int { sessionHeight, sessionWithLinksHeight, headerHeight, newGroupHeight };
  /// The key of a section's header row, made once for each section id.
  const Uuid& headerKey(const std::string& sectionId) const;

  /// The list box in its scrolled window: selection, scrolling, the keys.
  void setUpList();
  void watchStore();
  void scheduleUpdate();
  void update();
  PlanRow headerRow(const std::string& id, SectionHeaderRow::Style style, bool shown, std::size_t at) const;
  PlanRow sessionRow(const std::shared_ptr<const SessionRecord>& record, bool shown, std::size_t header) const;
  /// The kind of height a session row of `record` has.
  int sessionHeightKind(const SessionRecord& record) const;
  /// What the plan is made from: the sections' sources, the tab, which
  /// groups are collapsed and the list's own flags. A plan is made again
  /// only from other sources; made while no drag runs.
  struct PlanSources {
    SessionListModel::Sources sections{};
    std::optional<std::string> tab;
    std::uint64_t collapsed = 0;
    bool showArchived = false;
    bool links = true;

    bool operator==(const PlanSources&) const = default;
  };
  PlanSources planSources() const;
  /// A plan put aside at a tab switch, for the switch back.
  struct KeptPlan {
    PlanSources sources;
    std::vector<PlanRow> rows;
    std::unordered_map<Uuid, std::size_t> rowAt;
    std::unordered_map<std::string_view, std::size_t> sectionAt;
    std::vector<Uuid> visibleRows;
  };
  /// Makes the plan from `sources`, takes the one kept for their tab, or
  /// brings the one shown up to date when only records changed.
  void replan(const PlanSources& sources);
  /// The records changed, and the sections and archived sessions hold the
  /// same sessions in the same places: each changed row takes its new
  /// record, and its section's header what it shows of it. False, with
  /// the plan to be made again, when they do not.
  bool followRecords();
  bool followSection(std::size_t& at, const SessionSection& section);
  bool followRows(std::size_t& at, const SharedRecords& records, bool& changed);
  /// Lays out every row the list holds, in order: each section's header and
  /// sessions, then New Group's rows and the archived ones; indexes where
  /// each session and section header sits, and notes the sessions of
  /// expanded sections, in order.
  void plan();
  void planSection(const SessionSection& section);
  void planFoot();
  void indexPlan();
  /// The id of the section plan row `row` is in.
  const std::string& sectionIdOf(const PlanRow& row) const { return plan_[row.header].section; }
  /// Where a session's row is in the plan, if it is one shown.
  std::optional<std::size_t> shownAt(const Uuid& id) const;
  void fillRow(SessionRowWidget& widget, const SessionRecord& record, const SessionRows::Context& context);
  /// Makes the widget of plan row `index`; null when its record is gone.
  ListRow* make(std::size_t index);
  /// Brings a made widget up to date with plan row `index`; false when it
  /// cannot show it (its record gone, a header of another look).
  bool fill(ListRow& widget, std::size_t index);
  void fillHeader(SectionHeaderRow& header, const PlanRow& row);
  /// The record with `id`, through an index kept per store generation.
  const SessionRecord* recordOf(const Uuid& id);
  /// The record a session row shows: the one it was planned from, which is
  /// the store's, but during a drag, which holds the plan.
  const SessionRecord* recordOf(const PlanRow& row);
  /// What a drag's aim needs of a plan row, apart from where it is.
  AimRow aimOf(const PlanRow& row) const;
  /// Once the rows moved (by an update, a scroll or a drop) are laid out,
  /// tells each whether the pointer is over it now.
  void followPointerOnceLaidOut();
  void followPointer();
  /// GTK still takes the row it last saw under the pointer for the one
  /// under it, until the pointer moves: the pointer's next move or leave
  /// tells the rows again, so the row it leaves then drops its look too.
  void watchPointer();
  void showDragState();
  SectionHeaderRow& makeHeader(const std::string& id, SectionHeaderRow::Style style);
  /// New Group's drop row, under its header.
  ListRow& makeNewGroupRow();
  SessionRowWidget& makeRow(const SessionRecord& record);
  /// What the window just made or placed shows the selection and takes
  /// the keys owed to it.
  void afterPlacing();
  void syncSelection();
  void showPicked(SessionRowWidget& row, bool picked);
  /// After a drag: shows its drop and the selection, and tells the rows
  /// where the pointer is.
  void afterDrag();
  /// Scrolls just enough to show the session's row, once laid out.
  void revealOnceLaidOut();
  void reveal(const Uuid& id);
  void updateTimes();
  SessionRows::Context rowContext() const;
  void watchLinksSetting();

  std::shared_ptr<SessionStore> store_;
  std::function<void(const std::string&)> openUri_;
  SessionListModel model_;
  /// Whether rows show their links line ("showMergeRequestInList").
  bool linksInList_ = true;
  ScopedConnection linksSetting_;
  ListHeader header_;
  LandingScroller scroller_;
  SessionListBox list_;

  std::vector<PlanRow> plan_;
  /// Where each row is in the plan, by its key, and each section by a view
  /// of its header row's `section`; made again with the plan.
  std::unordered_map<Uuid, std::size_t> rowAt_;
  std::unordered_map<std::string_view, std::size_t> sectionAt_;
  /// The sessions the user sees (of expanded sections, then the archived
  /// ones while that section is open), in the plan's order.
  std::vector<Uuid> visibleRows_;
  /// What the plan was made from; none once a drag changed it.
  std::optional<PlanSources> planFrom_;
  /// Plans of the other tabs, made from what the plan was, but the tab.
  std::map<std::optional<std::string>, KeptPlan> keptPlans_;
  /// The keys of the sections' header rows, by section id.
  mutable std::unordered_map<std::string, Uuid> headerKeys_;
  Rows rows_{*this};
  /// Which plan rows have widgets, and where the rest stand.
  WindowedList window_{scroller_, list_, rows_};
  std::unordered_map<Uuid, std::size_t> recordIndex_;
  std::uint64_t recordIndexGeneration_ = 0;
  bool recordIndexValid_ = false;

  /// The store selected a row on its own since the last update.
  bool revealPending_ = false;
  ScopedConnection revealAfterLayout_;
  bool updatePending_ = false;
  int updates_ = 0;
  std::vector<ScopedConnection> storeConnections_;
  ScopedConnection idleUpdate_;
  /// The frame clock's count when the last update ran; an update asked
  /// before the next frame waits for it (afterFrame_).
  std::int64_t updatedInFrame_ = -1;
  /// When the last update ran (GLib's monotonic clock, microseconds): one
  /// that drew no frame of its own holds a change back only within a
  /// frame's span of it.
  std::int64_t updatedAt_ = 0;
  ScopedConnection afterFrame_;
  ScopedConnection afterLayout_;
  /// The keys' focus follows their cursor to `id`'s row, now or once the
  /// scroll to it has made it.
  void focusWhenMade(const Uuid& id);
  /// How many rows a page key moves the cursor from `cursor`: those whose
  /// tops lie within a view's height of its own, `by` 1 down or -1 up.
  int rowsInPage(const std::optional<Uuid>& cursor, int by) const;
  /// Opens the row menu on `id`'s row, as a right-click on it does: now, or
  /// once a scroll to it has made and laid it out.
  void openMenuFor(const Uuid& id);
  ScopedConnection menuAfterLayout_;
  ScopedConnection menuClosed_;
  /// The widget with the keyboard focus in this list's window, if any.
  Gtk::Widget* keysAt();
  /// Moves the keys up or down (`by`) onto the header of a section that
  /// folds, or from such a header on (see SessionListPicking::Hooks).
  bool stepHeaders(int by, std::optional<Uuid>& landed);
  std::optional<Uuid> focusPending_;
  /// The rows' look under the pointer was set by the list since the
  /// pointer last moved.
  bool pointerFollowed_ = false;
  sigc::signal<void()> timeTick_;
  ScopedConnection minuteTick_;

  SessionListDrag drag_{*this, list_, scroller_, model_,
                        SessionListDrag::Hooks{[this](std::vector<ListRow*>* widgets) { return aimRows(widgets); },
                                               [this] { showDragState(); }, [this] { afterDrag(); }}};
  SessionRowMenu rowMenu_{list_, model_};
  SessionListPicking picking_{
      *this, scroller_, list_, model_,
      SessionListPicking::Hooks{[this] {
                                  syncSelection();
                                  scheduleUpdate();
                                },
                                [this](const Uuid& id) {
                                  reveal(id);
                                  focusWhenMade(id);
                                },
                                [this](const std::optional<Uuid>& cursor, int by) { return rowsInPage(cursor, by); },
                                [this](const Uuid& id) { openMenuFor(id); },
                                [this](int by, std::optional<Uuid>& landed) { return stepHeaders(by, landed); }}};

  // Last, so its popover leaves the header before the header goes.
  WorktreePromptSlot worktreePrompt_{header_, store_};
  ListHeaderContent headerContent_{header_, store_, [this](const Repo& repo) { worktreePrompt_.open(repo); }};
};
