/*
 * Lays out one session's detail pane: the header, then the archived banner or the ended banner,
 * then a split whose left side holds the store's terminal under an overlay and whose right side
 * may hold a review view. show() chooses between the archived and live layouts, showTerminal()
 * borrows the terminal into the container, and showChanges() keeps at most one review view in
 * front and one beside, making new ones only when the placement or session changes. shownId_ is
 * what every banner action and the terminal's shown callback act on.
 */
#include "Views/window/SessionView.h"

#include "Views/kit/AccessibleLabel.h"
#include "Views/terminal/TerminalView.h"
#include "Views/terminal/VteFunctions.h"

SessionView::SessionView(std::shared_ptr<SessionStore> store, ReviewWindows& windows,
                         std::function<void(const std::string&)> openUri)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      store_(std::move(store)),
      header_(
          store_, [&windows](const Uuid& id) { windows.open(id); }, std::move(openUri)),
      archived_(ArchivedBanner::Actions{[this] {
                                          // Each banner action reads shownId_ when clicked, so it
                                          // acts on the session shown at that moment and does
                                          // nothing when none is.
                                          if (shownId_) store_->restoreAndResume({*shownId_});
                                        },
                                        [this] {
                                          if (shownId_) store_->restore({*shownId_});
                                        },
                                        [this] {
                                          if (shownId_) store_->requestDelete({*shownId_});
                                        }}),
      ended_([this] {
        if (shownId_) store_->resumeIfExited(*shownId_);
      }) {
  build();
}

void SessionView::build() {
  set_vexpand(true);
  append(header_);
  append(headerDivider_);

  append(archived_);
  append(ended_);
  append(endedDivider_);

  terminalPane_.add_css_class("terminal-pane");
  container_.set_hexpand(true);
  container_.set_vexpand(true);
  container_.set_margin_start(8);
  container_.set_margin_end(4);
  container_.set_margin_top(6);
  container_.set_margin_bottom(10);
  container_.onShown = [this] {
    if (shownId_) store_->terminalShown(*shownId_);
  };
  terminalPane_.append(container_);
  terminalOverlay_.set_child(terminalPane_);
  // Both sides keep at least paneMinWidth, since neither child may shrink below its size request.
  terminalOverlay_.set_size_request(paneMinWidth, -1);
  detailSplit_.set_start_child(terminalOverlay_);
  detailSplit_.set_shrink_start_child(false);
  detailSplit_.set_resize_start_child(true);
  detailSplit_.set_shrink_end_child(false);
  detailSplit_.set_resize_end_child(true);
  detailSplit_.set_vexpand(true);
  accessibleLabel(detailSplit_, "Terminal and changes");
  append(detailSplit_);
}

Gtk::Widget* SessionView::shownTerminal() {
  // A hidden container counts as no terminal on screen.
  TerminalView* view = container_.get_visible() ? container_.view() : nullptr;
  return view != nullptr ? &view->terminalWidget() : nullptr;
}

void SessionView::clear() {
  // shownId_ is reset before showChanges, so both front and beside come out false and any review
  // view is removed without a new one being made.
  shownId_.reset();
  container_.release();
  showChanges(Uuid{}, ReviewPlacement::terminal);
}

void SessionView::show(const SessionRecord& record, ReviewPlacement placement) {
  shownId_ = record.id;
  header_.show(record);
  if (record.isArchived()) {
    archived_.set_visible(true);
    ended_.set_visible(false);
    endedDivider_.set_visible(false);
    detailSplit_.set_visible(false);
    // An archived session's terminal is neither asked for nor shown.
    container_.release();
    // With the terminal placement and no shown terminal, this removes any review view of the
    // previous session.
    showChanges(record.id, ReviewPlacement::terminal);
    return;
  }
  archived_.set_visible(false);
  const bool exited = record.state == SessionState::exited;
  ended_.set_visible(exited);
  endedDivider_.set_visible(exited);
  detailSplit_.set_visible(true);
  showTerminal(record, placement);
  showChanges(record.id, placement);
}

void SessionView::showTerminal(const SessionRecord& record, ReviewPlacement placement) {
  const bool hidden = placement == ReviewPlacement::changes;
  // When the store gives no terminal view, the container keeps whatever it last adopted and only
  // its hidden state changes.
  auto terminal = std::dynamic_pointer_cast<TerminalView>(store_->terminalView(record.id));
  if (terminal) {
    container_.adopt(*terminal);
    terminal->setAccessibleName(record.title());
  }
  container_.setHidden(hidden);
  paintTerminalBackground(hidden);
}

void SessionView::paintTerminalBackground(bool hidden) {
  std::string colour = "transparent";
  // The pane is painted in the terminal's own drawn background so its margins around the terminal
  // match it; when the terminal is hidden behind the changes, or there is none, the pane stays
  // transparent.
  if (!hidden) {
    if (TerminalView* view = container_.view(); view != nullptr && view->terminal() != nullptr) {
      GdkRGBA rgba{};
      VteFunctions::get().vte_terminal_get_color_background_for_draw(view->terminal(), &rgba);
      colour = Gdk::RGBA(&rgba, true).to_string();
    }
  }
  // Restyled only on a change: a poll tick that changes nothing redraws nothing.
  terminalBackground_.set("box.terminal-pane { background-color: " + colour + "; }");
}

void SessionView::showChanges(const Uuid& id, ReviewPlacement placement) {
  // Changes in front and changes beside are two different views: moving
  // between them starts the new one afresh.
  const bool front = shownId_ && placement == ReviewPlacement::changes;
  const bool beside = shownId_ && placement == ReviewPlacement::both;
  // Example: going from both to changes removes the view beside and makes one in front; showing
  // the same id and placement again keeps both pointers and changes nothing.
  if (front_ != nullptr && (!front || front_->id() != id)) {
    terminalOverlay_.remove_overlay(*front_);
    front_ = nullptr;
  }
  if (beside_ != nullptr && (!beside || beside_->id() != id)) {
    gtk_paned_set_end_child(detailSplit_.gobj(), nullptr);
    beside_ = nullptr;
  }
  if (front && front_ == nullptr) {
    // The view is managed, so its parent owns it; front_ and beside_ only point at it and are set
    // to null once it is detached.
    front_ = Gtk::make_managed<ReviewView>(store_, id);
    terminalOverlay_.add_overlay(*front_);
  }
  if (beside && beside_ == nullptr) {
    beside_ = Gtk::make_managed<ReviewView>(store_, id);
    beside_->set_size_request(paneMinWidth, -1);
    detailSplit_.set_end_child(*beside_);
  }
}
