#pragma once
// The main window's content. Top to bottom: the update banner (while the
// updater offers an update), the project tab row, and a split of the
// session list beside the detail pane. The detail pane shows the selected
// session's header and, below it, the archived banner, or its terminal with
// its changes beside it or in front of it (under the ended banner once the
// session has exited); with no session selected, the empty state.
//
// Everything is built once and updated in place from the store's signals;
// a poll tick that changes nothing touches nothing. The session's side
// (SessionView), which the first frame never shows (the store's sessions
// come in later), is built on the first of: a session shown, a key or a
// test reaching it, or ensureSessionView() called once the window has
// painted its first frame (the app does). Everything that reaches it goes
// through ensureSessionView().
//
// F6 walks the keyboard through the update banner, the project tabs, the
// session list, the session's header, its banner, its terminal and its
// changes.
//
// The list's width ("sessionListWidth") is put back once per run, after the
// first layout of the first content made; widths before that are not
// saved, later ones (a drag of the divider) are.
//
// Owner: the app's main window. Holds the store. Main thread only.

#include "Store/SessionStore.h"
#include "Updater/Updater.h"
#include "Views/kit/StoredWidth.h"
#include "Views/kit/WidgetStyle.h"
#include "Views/list/SessionList.h"
#include "Views/review/ReviewWindow.h"
#include "Views/window/EmptyState.h"
#include "Views/window/PaneCycle.h"
#include "Views/window/RepoTabBar.h"
#include "Views/window/SessionView.h"
#include "Views/window/StoreNotices.h"
#include "Views/window/TerminalFocus.h"
#include "Views/window/TypeAhead.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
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
  static constexpr int paneMinWidth = SessionView::paneMinWidth;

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

  /// The session's side of the detail pane, built on the first call.
  SessionView& ensureSessionView();
  /// Whether it has been built.
  bool sessionViewBuilt() const { return session_ != nullptr; }

  /// Whether this run has put the stored list width back.
  static bool listWidthRestored();
  /// Forgets that, as at the start of a run; for tests.
  static void forgetListWidthRestored();

  // The parts, for tests.
  Gtk::Paned& split() { return split_; }
  SessionList& sessionList() { return list_; }
  Gtk::Box& detail() { return detail_; }
  EmptyState& emptyState() { return empty_; }
  Gtk::Label& emptyLine() { return empty_.line(); }
  Gtk::Box& emptyButtons() { return empty_.buttons(); }
  Gtk::Button& addProjectButton() { return empty_.addProjectButton(); }
  Gtk::Button& newSessionButton() { return empty_.newSessionButton(); }
  Gtk::Button& newTerminalButton() { return empty_.newTerminalButton(); }
  // The session's side; each builds it when it is not yet.
  SessionView& sessionView() { return ensureSessionView(); }
  SessionHeader& header() { return ensureSessionView().header(); }
  ArchivedBanner& archivedBanner() { return ensureSessionView().archivedBanner(); }
  EndedBanner& endedBanner() { return ensureSessionView().endedBanner(); }
  Gtk::Paned& detailSplit() { return ensureSessionView().detailSplit(); }
  Gtk::Button& resumeButton() { return endedBanner().resumeButton(); }
  Gtk::Button& restoreAndResumeButton() { return archivedBanner().restoreAndResumeButton(); }
  Gtk::Button& restoreButton() { return archivedBanner().restoreButton(); }
  Gtk::Button& deleteButton() { return archivedBanner().deleteButton(); }
  TerminalContainer& terminalContainer() { return ensureSessionView().terminalContainer(); }
  Gtk::Box& terminalPane() { return ensureSessionView().terminalPane(); }
  ReviewView* changesInFront() { return ensureSessionView().changesInFront(); }
  ReviewView* changesBeside() { return ensureSessionView().changesBeside(); }
  TerminalFocus& terminalFocus() { return focus_; }
  TypeAhead& typeAhead() { return typeAhead_; }
  PaneCycle& paneCycle() { return panes_; }
  Gtk::Box* updateBanner() { return banner_; }
  /// What keeps the store from its usual work (the host taken, the folder).
  StoreNotices& notices() { return notices_; }

 private:
  void buildShortcuts();
  void releaseShortcuts();
  void followWindow();
  std::vector<PaneCycle::Pane> panes();
  Gtk::Widget* shownTerminal();
  void buildSplit();
  void watchStore();
  void watchLoader();
  void scheduleRefresh();
  void refresh();
  void refreshBanner();
  void showSession(const SessionRecord& record);
  void restoreListWidth();
  void listWidthChanged();
  const SessionRecord* selected() const;
  void openUri(const std::string& uri);
  void showMain();

  std::shared_ptr<SessionStore> store_;
  std::shared_ptr<Defaults> defaults_;
  Services services_;
  StoredWidth storedListWidth_{defaults_, Settings::keys().sessionListWidth};
  /// The width stored by the previous run, read once.
  std::optional<double> listWidth_;

  Gtk::Box bannerSlot_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box* banner_ = nullptr;
  StoreNotices notices_{store_};
  Gtk::Box tabRow_{Gtk::Orientation::VERTICAL, 0};
  RepoTabBar tabBar_;
  Gtk::Separator tabDivider_{Gtk::Orientation::HORIZONTAL};
  Gtk::Paned split_{Gtk::Orientation::HORIZONTAL};
  SessionList list_;
  Gtk::Box detail_{Gtk::Orientation::VERTICAL, 0};

  EmptyState empty_{store_};

  ReviewWindows reviewWindows_;
  /// Owned by detail_; none until ensureSessionView().
  SessionView* session_ = nullptr;
  Glib::RefPtr<Gtk::ShortcutController> shortcuts_;
  Gtk::Window* shortcutsWindow_ = nullptr;
  TerminalFocus focus_{{[this] { return shownTerminal(); },
                        [this]() -> Gtk::Widget* { return session_ ? session_->changesBeside() : nullptr; }}};
  PaneCycle panes_{panes(), [this] { return shownTerminal(); }};
  TypeAhead typeAhead_{store_, [this]() -> TerminalView* {
                         return shownTerminal() != nullptr ? session_->terminalContainer().view() : nullptr;
                       }};

  std::optional<Uuid> watchedLoaderId_;
  std::vector<ScopedConnection> storeConnections_;
  ScopedConnection refreshLater_;
  ScopedConnection loaderDiff_;
  ScopedConnection loaderLoaded_;
  ScopedConnection updaterChanged_;
  ScopedConnection listTick_;
  ScopedConnection positionChanged_;
  guint restoreTick_ = 0;
};
