/*
 * Builds the main window's content once and keeps it in step with the session store. Store,
 * updater and review-loader signals lead to scheduleRefresh, which gathers them into one
 * high-priority idle refresh. That refresh shows either the empty state or the SessionView, built
 * on demand by ensureSessionView, with the selected record and its placement. Window-level helpers
 * (terminal focus, the F6 pane cycle, type-ahead and the drafts shortcut) attach on realize and
 * detach on unrealize, because they need the root window. A tick callback puts the stored list
 * width back once the split first has a width, and the width is saved only after that.
 */
#include "Views/window/ContentView.h"

#include "Model/Shortcuts.h"
#include "Store/ObservedConnections.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/window/UpdateBanner.h"
#include "base/MainLoopSources.h"

#include <giomm/appinfo.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace {

// Process-wide: only the first content of a run puts the width back.
bool restored = false;

}  // namespace

bool ContentView::listWidthRestored() { return restored; }
void ContentView::forgetListWidthRestored() { restored = false; }

// Every signal is connected before the closing refreshBanner and refresh, which draw the present
// state at once instead of waiting for an idle.
ContentView::ContentView(std::shared_ptr<SessionStore> store, std::shared_ptr<Defaults> defaults, Services services)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      store_(std::move(store)),
      defaults_(std::move(defaults)),
      services_(std::move(services)),
      listWidth_(storedListWidth_.read()),
      tabBar_(store_),
      list_(store_, [this](const std::string& uri) { openUri(uri); }),
      reviewWindows_(
          store_, [this] { showMain(); }, services_.windowOpened) {
  add_css_class("content-view");
  append(bannerSlot_);
  append(notices_);
  tabRow_.append(tabBar_);
  // The list's time tick also ticks the tab bar, so both follow one clock.
  listTick_ = list_.signalTimeTick().connect([this] { tabBar_.tick(); });
  append(tabRow_);
  append(tabDivider_);
  buildSplit();
  detail_.append(empty_);
  watchStore();

  buildShortcuts();
  followWindow();

  if (services_.updater) updaterChanged_ = services_.updater->signalChanged().connect([this] { refreshBanner(); });
  refreshBanner();
  refresh();
}

void ContentView::buildShortcuts() {
  shortcuts_ = Gtk::ShortcutController::create();
  // In the capture phase the window's controller sees the key before the focused widget does, so a
  // terminal cannot swallow it.
  shortcuts_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  for (std::string_view accelerator : Shortcuts::of(Command::drafts).accelerators) {
    shortcuts_->add_shortcut(
        Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(std::string(accelerator)),
                              Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                // Returning false leaves the key unhandled, so with no session
                                // shown it goes on to the rest of the window.
                                if (session_ == nullptr || !session_->get_visible()) return false;
                                session_->header().drafts().toggle();
                                return true;
                              })));
  }
  // On the window, not on the content: with an archived session nothing
  // inside the content holds the focus, and the key must still work.
  signal_realize().connect([this] {
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
      window->add_controller(shortcuts_);
      // Kept so releaseShortcuts removes the controller from the same window it was added to.
      shortcutsWindow_ = window;
    }
  });
  signal_unrealize().connect([this] { releaseShortcuts(); });
}

void ContentView::followWindow() {
  panes_.beforeMove = [this] { focus_.keyboardMove(); };
  signal_realize().connect([this] {
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
      focus_.attach(*window);
      panes_.attach(*window);
      typeAhead_.attach(*window);
    }
  });
  signal_unrealize().connect([this] {
    focus_.detach();
    panes_.detach();
    typeAhead_.detach();
  });
}

std::vector<PaneCycle::Pane> ContentView::panes() {
  using Pane = PaneCycle::Pane;
  // Getters rather than widgets, asked at move time, so parts made or dropped later are found or
  // come back null; the order here is the F6 order. Only the list gives its own way of taking
  // focus.
  return {
      Pane{[this]() -> Gtk::Widget* { return banner_; }, {}},
      Pane{[this]() -> Gtk::Widget* { return &tabBar_; }, {}},
      Pane{[this]() -> Gtk::Widget* { return &list_; }, [this] { return list_.focusPane(); }},
      Pane{[this]() -> Gtk::Widget* { return session_ ? &session_->header() : nullptr; }, {}},
      Pane{[this]() -> Gtk::Widget* { return session_ ? &session_->archivedBanner() : nullptr; }, {}},
      Pane{[this]() -> Gtk::Widget* { return session_ ? &session_->endedBanner() : nullptr; }, {}},
      Pane{[this] { return shownTerminal(); }, {}},
      Pane{[this]() -> Gtk::Widget* { return session_ ? session_->changesInFront() : nullptr; }, {}},
      Pane{[this]() -> Gtk::Widget* { return session_ ? session_->changesBeside() : nullptr; }, {}},
  };
}

Gtk::Widget* ContentView::shownTerminal() { return session_ ? session_->shownTerminal() : nullptr; }

SessionView& ContentView::ensureSessionView() {
  if (session_ != nullptr) return *session_;
  session_ = Gtk::make_managed<SessionView>(store_, reviewWindows_, [this](const std::string& uri) { openUri(uri); });
  // A terminal the user just asked for takes the keys wherever they were.
  session_->terminalContainer().mayTakeFocus = [this] { return typeAhead_.holding() || !focus_.keyboardPlaced(); };
  // Hidden until refresh() shows a session in it.
  session_->set_visible(false);
  detail_.append(*session_);
  return *session_;
}

void ContentView::releaseShortcuts() {
  if (shortcutsWindow_ != nullptr) shortcutsWindow_->remove_controller(shortcuts_);
  shortcutsWindow_ = nullptr;
}

// restoreTick_ is zeroed when the tick ends, so only a tick that never fired is removed here.
ContentView::~ContentView() {
  releaseShortcuts();
  if (restoreTick_ != 0) remove_tick_callback(restoreTick_);
}

void ContentView::buildSplit() {
  list_.set_size_request(listMinWidth, -1);
  split_.set_start_child(list_);
  split_.set_end_child(detail_);
  // The list neither grows nor shrinks with the window; extra width goes to the detail, and each
  // side keeps its minimum.
  split_.set_resize_start_child(false);
  split_.set_shrink_start_child(false);
  split_.set_resize_end_child(true);
  split_.set_shrink_end_child(false);
  split_.set_position(listIdealWidth);
  split_.set_vexpand(true);
  // Panes take the keyboard (to move their divider) and have no text.
  accessibleLabel(split_, "Session list and session");
  detail_.set_size_request(detailMinWidth, -1);
  detail_.set_hexpand(true);
  append(split_);
  positionChanged_ = split_.property_position().signal_changed().connect([this] { listWidthChanged(); });
  restoreTick_ = split_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    // Before the first allocation the width is 0; returning true keeps the tick for the next
    // frame, false ends it.
    if (split_.get_width() <= 0) return true;
    // Cleared before restoring so the destructor never removes a finished callback.
    restoreTick_ = 0;
    restoreListWidth();
    return false;
  });
}

// Set even with no stored width, so later drags are saved. The set_position below re-enters
// listWidthChanged while `restored` is still false, so the width just read is not written back.
// Example: a stored 600 becomes 440 through the clamp, and that 440 is saved only by a later move.
void ContentView::restoreListWidth() {
  if (restored) return;
  if (listWidth_) split_.set_position(static_cast<int>(std::lround(*listWidth_)));
  restored = true;
}

void ContentView::listWidthChanged() {
  const int position = split_.get_position();
  // Example: a drag to 500 sets 440, the change comes back with 440, and that is what gets saved.
  if (position > listMaxWidth) {
    split_.set_position(listMaxWidth);  // comes back here with the clamped width
    return;
  }
  // Positions from before the restore (the first layout's) would overwrite the stored width.
  if (!restored) return;
  storedListWidth_.write(static_cast<double>(position));
}

void ContentView::watchStore() {
  // Any of these store values changing schedules the one shared refresh.
  connectChanged(
      storeConnections_, [this] { scheduleRefresh(); }, store_->sessions, store_->selectedId, store_->repos,
      store_->activeRepoRoot, store_->activePlace, store_->reviewPlacement, store_->mergeRequestInfo,
      store_->artifactTitles, store_->loadingState);
}

const SessionRecord* ContentView::selected() const {
  // Null when nothing is selected; otherwise whatever the store holds for that id.
  return *store_->selectedId ? store_->record(**store_->selectedId) : nullptr;
}

ReviewPlacement ContentView::placement(const SessionRecord& record) {
  if (record.isTerminal()) return ReviewPlacement::terminal;
  auto loader = store_->reviewLoader(record.id);
  // Only a finished load with no diff forces the terminal; while loading, the stored choice holds.
  if (*loader->loaded && !loader->diff->has_value()) return ReviewPlacement::terminal;
  const auto found = store_->reviewPlacement->find(record.id);
  return found == store_->reviewPlacement->end() ? ReviewPlacement::terminal : found->second;
}

bool ContentView::showsBoth() {
  const SessionRecord* record = selected();
  return record != nullptr && !record->isArchived() && placement(*record) == ReviewPlacement::both;
}

void ContentView::scheduleRefresh() {
  // A refresh already queued also covers this change, since it reads the store when it runs.
  if (refreshLater_.connected()) return;
  // One refresh for all the store's changes of a turn (a tab switch changes
  // the active project, the selection and the place together). It runs
  // before the next input event (GDK's events come at the default
  // priority), so a key typed straight after a command goes to the terminal
  // the command showed, and so before GTK's layout and paint: no frame shows
  // a session selected on the way.
  refreshLater_ = MainLoopSources::idle(
      "ContentView: refresh",
      [this] {
        refresh();
        return false;
      },
      Glib::PRIORITY_HIGH);
}

void ContentView::refresh() {
  // Cancels any queued refresh, so a direct call (as from the constructor) is not followed by a
  // second one.
  refreshLater_.disconnect();
  const SessionRecord* record = selected();
  if (record == nullptr) {
    if (session_ != nullptr) {
      session_->clear();
      session_->set_visible(false);
    }
    empty_.set_visible(true);
    empty_.refresh();
    detail_.set_size_request(detailMinWidth, -1);
    // Run with no selection too, to drop the previous session's loader connections.
    watchLoader();
    return;
  }
  empty_.set_visible(false);
  ensureSessionView().set_visible(true);
  showSession(SessionRecord(*record));
}

void ContentView::showSession(const SessionRecord& record) {
  // An archived session is always shown as terminal, whatever was stored.
  const ReviewPlacement shown = record.isArchived() ? ReviewPlacement::terminal : placement(record);
  session_->show(record, shown);
  watchLoader();
  // Side by side needs the wider minimum, 601 instead of 400.
  detail_.set_size_request(shown == ReviewPlacement::both ? detailBothMinWidth : detailMinWidth, -1);
}

void ContentView::watchLoader() {
  const SessionRecord* record = selected();
  std::optional<Uuid> wanted;
  // Only a live, non-terminal session has changes to load; any other case watches nothing.
  if (record != nullptr && !record->isArchived() && !record->isTerminal()) wanted = record->id;
  // The same id keeps its connections, so each refresh does not connect again.
  if (wanted == watchedLoaderId_) return;
  watchedLoaderId_ = wanted;
  loaderDiff_.disconnect();
  loaderLoaded_.disconnect();
  if (!wanted) return;
  auto loader = store_->reviewLoader(*wanted);
  // Placement reads the loader: a load that finds no git work tree turns
  // the detail back to the terminal.
  loaderDiff_ = loader->diff.changed.connect([this] { scheduleRefresh(); });
  loaderLoaded_ = loader->loaded.changed.connect([this] { scheduleRefresh(); });
}

void ContentView::refreshBanner() {
  std::optional<UpdateInfo> update;
  if (services_.updater) update = services_.updater->visibleUpdate();
  while (Gtk::Widget* child = bannerSlot_.get_first_child()) bannerSlot_.remove(*child);
  banner_ = nullptr;
  if (!update) return;
  banner_ =
      Gtk::make_managed<UpdateBanner>(*update, services_.updater, [this](const std::string& uri) { openUri(uri); });
  bannerSlot_.append(*banner_);
  bannerSlot_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
}

void ContentView::openUri(const std::string& uri) {
  if (services_.openUri) {
    services_.openUri(uri);
    return;
  }
  try {
    // Used only when no openUri service was given; a failure to launch is swallowed.
    Gio::AppInfo::launch_default_for_uri(uri);
  } catch (const Glib::Error&) {
    // No handler for the address: nothing to open it with, nothing lost.
  }
}

void ContentView::showMain() {
  if (services_.showMain) {
    services_.showMain();
    return;
  }
  // With no showMain service, the window holding this content is presented instead.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->present();
}
