#pragma once
// The session sidebar: a header with the project in context and the two
// start buttons, above a Gtk::ListBox of section headers and session rows.
//
// One row widget per session and per section lives as long as they do; the
// list orders them by the model's positions through a sort function and
// hides them through a filter function. Store changes are gathered into one
// update per main-loop turn, and a row touches its widgets only when its
// content changes. An update makes at most a screenful of new rows, those in
// view first; the rest follow a screenful per idle turn, so a long list's
// first frame waits only for the rows it shows. A drag freezes the list: nothing is rebuilt, moved or
// removed until it ends. Only the user's clicks run the selection rule;
// mirroring the store's selection into GTK's never does.
//
// Owner: the main window; holds the store. Main thread.

#include "List/SessionListModel.h"
#include "List/StartButtons.h"
#include "Views/kit/ContextMenu.h"
#include "Views/list/ListHeader.h"
#include "Views/list/SectionHeaderRow.h"
#include "Views/list/SessionListBox.h"
#include "Views/list/SessionListDrag.h"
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
#include <vector>

class SessionList : public Gtk::Box {
 public:
  /// `openUri` hands a link's address to the desktop; default: the
  /// desktop's handler.
  explicit SessionList(std::shared_ptr<SessionStore> store, std::function<void(const std::string&)> openUri = {});
  ~SessionList() override;

  SessionListModel& model() { return model_; }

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

  /// Applies the store's state now instead of on the next turn. Rows
  /// beyond the first screenful may still come on later turns.
  void updateNow();
  /// Makes every row still waiting for a later turn, now.
  void makeAllRows();
  /// Whether rows wait to be made on a later turn.
  bool rowsWaiting() const { return moreRows_.connected(); }

  /// The New Group drop row's id.
  static constexpr std::string_view newGroupId = "new group";
  static constexpr std::string_view archivedId = "archived";

 private:
  /// A session row the last update placed but did not make yet.
  struct WaitingRow {
    Uuid id;
    /// Its record's index in the store's list.
    std::size_t record = 0;
    int position = 0;
    bool shown = false;
    std::string sectionId;
  };

  void refreshHeader();
  Gtk::Widget* startButtons(const std::vector<StartButton>& buttons, bool symbols, MenuActions& actions);
  void watchStore();
  void scheduleUpdate();
  void update();
  int screenHeight() const;
  void fillRow(SessionRowWidget& widget, const SessionRecord& record, const SessionRows::Context& context);
  /// Keeps `rows` (those in view first) for later turns.
  void planWaitingRows(std::vector<WaitingRow> rows);
  /// Makes waiting rows, in the planned order, until `budget` pixels of them.
  void makeWaitingRows(int budget, const SessionRows::Context& context);
  void scheduleMoreRows();
  /// The next slice of waiting rows, or an update where the plan is stale.
  void moreRows();
  /// Once the rows moved by an update are laid out, tells each whether the
  /// pointer is over it now.
  void followPointerOnceLaidOut();
  void followPointer();
  void showDragState();
  SectionHeaderRow& header(const std::string& id, SectionHeaderRow::Style style);
  SessionRowWidget& row(const SessionRecord& record);
  void placeRow(ListRow& row, int position, bool shown, const std::string& sectionId);
  void removeGone(const std::set<Uuid>& sessions, const std::set<std::string>& sections);
  void syncSelection();
  void onUserSelection();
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
  Gtk::ScrolledWindow scroller_;
  SessionListBox list_;
  std::vector<StartButton> shownButtons_;

  std::map<Uuid, SessionRowWidget*> rows_;
  /// The rows the last update left for later turns, those in view first;
  /// made from `waitingFrom_` on while the store's records are those of
  /// `waitingGeneration_`.
  std::vector<WaitingRow> waiting_;
  std::size_t waitingFrom_ = 0;
  std::uint64_t waitingGeneration_ = 0;
  std::map<std::string, SectionHeaderRow*> headers_;
  ListRow* newGroupRow_ = nullptr;

  bool syncing_ = false;
  bool updatePending_ = false;
  int updates_ = 0;
  std::vector<ScopedConnection> storeConnections_;
  ScopedConnection idleUpdate_;
  ScopedConnection moreRows_;
  ScopedConnection afterLayout_;
  sigc::signal<void()> timeTick_;
  ScopedConnection minuteTick_;

  SessionListDrag drag_{
      *this, list_, scroller_, model_,
      SessionListDrag::Hooks{[this] { makeAllRows(); }, [this] { showDragState(); }, [this] { update(); }}};
  SessionRowMenu rowMenu_{list_, model_};

  // Last, so its popover leaves the header before the header goes.
  WorktreePromptSlot worktreePrompt_{header_, store_};
};
