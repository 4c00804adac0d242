#pragma once
// The detail pane's view of one session: its header and, below it, the
// archived banner, or its terminal with its changes beside it or in front
// of it (under the ended banner once the session has exited).
//
// Built once, by ContentView when a session is first shown, a key reaches
// it or the window has painted its first frame (ContentView::
// ensureSessionView), and updated in place by show(); showing the same
// record again changes nothing. The session's terminal view is the store's
// and is only borrowed: Terminal -> Changes -> Terminal shows the same
// widget, hidden meanwhile.
//
// Owner: ContentView's detail pane. Holds the store. Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/WidgetStyle.h"
#include "Views/review/ReviewView.h"
#include "Views/review/ReviewWindow.h"
#include "Views/terminal/TerminalContainer.h"
#include "Views/window/ArchivedBanner.h"
#include "Views/window/EndedBanner.h"
#include "Views/window/SessionHeader.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>
#include <gtkmm/separator.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class SessionView : public Gtk::Box {
 public:
  static constexpr int paneMinWidth = 300;

  /// The header's changes button opens windows in `windows`; `openUri`
  /// hands a link to the desktop.
  SessionView(std::shared_ptr<SessionStore> store, ReviewWindows& windows,
              std::function<void(const std::string&)> openUri);

  /// Shows `record` with its detail where `placement` says.
  void show(const SessionRecord& record, ReviewPlacement placement);
  /// Lets go of the session shown, its terminal and its changes.
  void clear();
  /// The session shown, if any.
  const std::optional<Uuid>& shownId() const { return shownId_; }
  /// The terminal widget on screen, if any.
  Gtk::Widget* shownTerminal();

  SessionHeader& header() { return header_; }
  ArchivedBanner& archivedBanner() { return archived_; }
  EndedBanner& endedBanner() { return ended_; }
  Gtk::Paned& detailSplit() { return detailSplit_; }
  TerminalContainer& terminalContainer() { return container_; }
  Gtk::Box& terminalPane() { return terminalPane_; }
  /// The changes in front of the terminal (`changes`) and beside it (`both`).
  ReviewView* changesInFront() { return front_; }
  ReviewView* changesBeside() { return beside_; }

 private:
  void build();
  void showTerminal(const SessionRecord& record, ReviewPlacement placement);
  void showChanges(const Uuid& id, ReviewPlacement placement);
  void paintTerminalBackground(bool hidden);

  std::shared_ptr<SessionStore> store_;
  std::optional<Uuid> shownId_;

  SessionHeader header_;
  Gtk::Separator headerDivider_{Gtk::Orientation::HORIZONTAL};
  ArchivedBanner archived_;
  EndedBanner ended_;
  Gtk::Separator endedDivider_{Gtk::Orientation::HORIZONTAL};
  Gtk::Paned detailSplit_{Gtk::Orientation::HORIZONTAL};
  Gtk::Overlay terminalOverlay_;
  Gtk::Box terminalPane_{Gtk::Orientation::VERTICAL, 0};
  TerminalContainer container_;
  WidgetStyle terminalBackground_{terminalPane_};
  ReviewView* front_ = nullptr;
  ReviewView* beside_ = nullptr;
};
