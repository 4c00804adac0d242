#pragma once
// The main window's content. Top to bottom: the update banner (while the
// updater offers an update), the project tab row, and a split of the
// session list beside the detail pane. The detail pane shows the selected
// session's header and, below it, the archived banner, or its terminal with
// its changes beside it or in front of it (under the ended banner once the
// session has exited); with no session selected, the empty state.
//
// Everything is built once and updated in place from the store's signals;
// a poll tick that changes nothing touches nothing. The session's terminal
// view is the store's and is only borrowed: Terminal -> Changes -> Terminal
// shows the same widget, hidden meanwhile.
//
// The list's width ("sessionListWidth") is put back once per run, after the
// first layout of the first content made; widths before that are not
// saved, later ones (a drag of the divider) are.
//
// Owner: the app's main window. Holds the store. Main thread only.

#include "Store/SessionStore.h"
#include "Updater/Updater.h"
#include "Views/list/SessionList.h"
#include "Views/review/ReviewView.h"
#include "Views/review/ReviewWindow.h"
#include "Views/terminal/TerminalContainer.h"
#include "Views/window/RepoTabBar.h"
#include "Views/window/SessionHeader.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ContentView : public Gtk::Box {
 public:
  static constexpr int listMinWidth = 240;
  static constexpr int listIdealWidth = 300;
  static constexpr int listMaxWidth = 440;
  static constexpr int detailMinWidth = 400;
  static constexpr int detailBothMinWidth = 601;
  static constexpr int paneMinWidth = 300;
  static constexpr std::string_view listWidthKey = "sessionListWidth";

  static constexpr std::string_view archivedNotice =
      "This session is archived. Resume continues the conversation; the old terminal screen isn't kept.";
  static constexpr std::string_view endedNotice = "This session has ended.";
  static constexpr std::string_view noProjectsLine = "Add a project to start";
  static constexpr std::string_view projectLine = "Select or start a session";
  static constexpr std::string_view allProjectsLine = "Select a session, or pick a project tab to start one";

  /// What the content needs besides the store; every part may be left out.
  struct Services {
    /// The app's updater; none: no update banner.
    std::shared_ptr<Updater> updater;
    /// Hands a web address to the desktop; default: the desktop's handler.
    std::function<void(const std::string&)> openUri;
    /// Brings the main window forward; default: presents this content's
    /// window.
    std::function<void()> showMain;
    /// Told of each changes window as it opens (the app adopts them);
    /// default: nobody.
    std::function<void(Gtk::Window&)> windowOpened;
  };

  ContentView(std::shared_ptr<SessionStore> store, std::shared_ptr<Defaults> defaults, Services services = {});
  ~ContentView() override;

  /// Where the detail shows a record: a terminal session and a session whose
  /// folder has no git work tree with a commit always `terminal`, else the
  /// stored choice (`terminal` when none).
  ReviewPlacement placement(const SessionRecord& record);
  /// The selected session shows terminal and changes side by side.
  bool showsBoth();

  /// Where the project tab row goes.
  Gtk::Box& tabRowSlot() { return tabRow_; }
  RepoTabBar& tabBar() { return tabBar_; }
  /// The open changes windows.
  ReviewWindows& reviewWindows() { return reviewWindows_; }

  /// Whether this run has put the stored list width back.
  static bool listWidthRestored();
  /// Forgets that, as at the start of a run; for tests.
  static void forgetListWidthRestored();

  // The parts, for tests.
  Gtk::Paned& split() { return split_; }
  SessionList& sessionList() { return list_; }
  Gtk::Paned& detailSplit() { return detailSplit_; }
  Gtk::Box& detail() { return detail_; }
  Gtk::Box& emptyState() { return empty_; }
  Gtk::Label& emptyLine() { return emptyLine_; }
  Gtk::Box& emptyButtons() { return emptyButtons_; }
  Gtk::Button& addProjectButton() { return addProject_; }
  Gtk::Button& newSessionButton() { return newSession_; }
  Gtk::Button& newTerminalButton() { return newTerminal_; }
  Gtk::Box& sessionView() { return session_; }
  SessionHeader& header() { return header_; }
  Gtk::Box& archivedBanner() { return archived_; }
  Gtk::Box& endedBanner() { return ended_; }
  Gtk::Button& resumeButton() { return resume_; }
  Gtk::Button& restoreAndResumeButton() { return restoreAndResume_; }
  Gtk::Button& restoreButton() { return restore_; }
  Gtk::Button& deleteButton() { return delete_; }
  TerminalContainer& terminalContainer() { return container_; }
  Gtk::Box& terminalPane() { return terminalPane_; }
  /// The changes in front of the terminal (`changes`) and beside it (`both`).
  ReviewView* changesInFront() { return front_; }
  ReviewView* changesBeside() { return beside_; }
  Gtk::Box* updateBanner() { return banner_; }

 private:
  void buildShortcuts();
  void releaseShortcuts();
  void buildEmptyState();
  void buildSessionView();
  void buildSplit();
  void watchStore();
  void watchLoader();
  void refresh();
  void refreshBanner();
  void refreshEmptyState();
  void showSession(const SessionRecord& record);
  void showTerminal(const SessionRecord& record, ReviewPlacement placement);
  void showChanges(const Uuid& id, ReviewPlacement placement);
  void paintTerminalBackground(bool hidden);
  void restoreListWidth();
  void listWidthChanged();
  const SessionRecord* selected() const;
  void openUri(const std::string& uri);
  void showMain();

  std::shared_ptr<SessionStore> store_;
  std::shared_ptr<Defaults> defaults_;
  Services services_;
  /// The width stored by the previous run, read once.
  std::optional<double> listWidth_;

  Gtk::Box bannerSlot_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box* banner_ = nullptr;
  Gtk::Box tabRow_{Gtk::Orientation::VERTICAL, 0};
  RepoTabBar tabBar_;
  Gtk::Separator tabDivider_{Gtk::Orientation::HORIZONTAL};
  Gtk::Paned split_{Gtk::Orientation::HORIZONTAL};
  SessionList list_;
  Gtk::Box detail_{Gtk::Orientation::VERTICAL, 0};

  Gtk::Box empty_{Gtk::Orientation::VERTICAL, 12};
  Gtk::Label emptyLine_;
  Gtk::Box emptyButtons_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Button addProject_{"Add Project\u2026"};
  Gtk::Button newSession_;
  Gtk::Button newTerminal_;
  Gtk::Label shortcutsHint_;

  Gtk::Box session_{Gtk::Orientation::VERTICAL, 0};
  ReviewWindows reviewWindows_;
  SessionHeader header_;
  Gtk::Separator headerDivider_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box archived_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Button restoreAndResume_{"Restore & Resume"};
  Gtk::Button restore_{"Restore"};
  Gtk::Button delete_{"Delete\u2026"};
  Gtk::Box ended_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Button resume_{"Resume"};
  Gtk::Separator endedDivider_{Gtk::Orientation::HORIZONTAL};
  Gtk::Paned detailSplit_{Gtk::Orientation::HORIZONTAL};
  Gtk::Overlay terminalOverlay_;
  Gtk::Box terminalPane_{Gtk::Orientation::VERTICAL, 0};
  TerminalContainer container_;
  Glib::RefPtr<Gtk::CssProvider> terminalBackground_;
  Glib::RefPtr<Gtk::ShortcutController> shortcuts_;
  Gtk::Window* shortcutsWindow_ = nullptr;
  std::string terminalColour_;
  ReviewView* front_ = nullptr;
  ReviewView* beside_ = nullptr;

  std::optional<Uuid> shownId_;
  std::optional<Uuid> watchedLoaderId_;
  std::vector<ScopedConnection> storeConnections_;
  ScopedConnection loaderDiff_;
  ScopedConnection loaderLoaded_;
  ScopedConnection updaterChanged_;
  ScopedConnection listTick_;
  ScopedConnection positionChanged_;
  guint restoreTick_ = 0;
};
