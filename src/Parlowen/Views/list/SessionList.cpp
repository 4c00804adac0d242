#include "Views/list/SessionList.h"

#include "Store/ObservedConnections.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/Appearances.h"
#include "Views/kit/DisplayStyle.h"
#include "Views/kit/PaletteColors.h"
#include "base/MainLoopSources.h"

#include <gdkmm/device.h>
#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/seat.h>
#include <gdkmm/surface.h>
#include <giomm/appinfo.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/native.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr unsigned timeTickSeconds = 30;
// The frames a row scrolled to by a menu key takes to be made and laid out,
// and then some.
constexpr int menuFrames = 10;

// The marks' palette colours in the current appearance, which the app's
// style sheet cannot name.
std::string styleSheet() {
  using DisplayStyle::colour;
  return ".return-mark { color: " + colour(PaletteColors::status(Palette::returnTo)) +
         "; }\n"
         ".mute-mark { color: " +
         colour(PaletteColors::status(Palette::quiet)) +
         "; letter-spacing: -1px; }\n"
         // On the highlight the marks take the row's text colour, as its
         // title, icon and links do.
         "row.session-row:selected .return-mark, row.session-row:selected .mute-mark { color: inherit; }\n";
}

/// The span of one frame of `clock`, in microseconds: its refresh
/// interval, or a 60 Hz frame's before it knows one.
std::int64_t frameSpan(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  gint64 interval = 0, presentation = 0;
  clock->get_refresh_info(clock->get_frame_time(), interval, presentation);
  return interval > 0 ? interval : 16'667;
}

}  // namespace

SessionList::SessionList(std::shared_ptr<SessionStore> store, std::function<void(const std::string&)> openUri)
    : Gtk::Box(Gtk::Orientation::VERTICAL), store_(store), openUri_(std::move(openUri)), model_(store) {
  if (!openUri_) {
    openUri_ = [](const std::string& uri) {
      try {
        Gio::AppInfo::launch_default_for_uri(uri);
      } catch (const Glib::Error&) {
        // No handler for the address: nothing to open it with, nothing lost.
      }
    };
  }
  add_css_class("session-sidebar");
  DisplayStyle::set("session-list", styleSheet());
  Appearances::signalChanged().connect(sigc::track_obj([] { DisplayStyle::set("session-list", styleSheet()); }, *this));

  setUpList();
  watchPointer();
  append(header_);
  append(scroller_);

  watchStore();
  watchLinksSetting();
  minuteTick_ = MainLoopSources::timeoutSeconds(
      "SessionList: minute tick",
      [this] {
        updateTimes();
        timeTick_.emit();
        return true;
      },
      timeTickSeconds);
  update();
}

void SessionList::setUpList() {
  list_.add_css_class("session-list");
  // The model keeps the selection; GTK's would hold only the rows made.
  list_.set_selection_mode(Gtk::SelectionMode::NONE);
  list_.set_activate_on_single_click(false);
  // A click leaves the focus where it is (the terminal, most often).
  list_.set_focusable(false);
  scroller_.set_child(list_);
  // Tab into the list lands on the picked row, as F6 does: GTK's list box
  // looks for its own selection, which the list does not use.
  scroller_.landing = [this] { return focusPane(); };
  // Focus coming into a row or a menu would scroll the list to it: only the
  // user, or a change that shows the selection, moves the list.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child())) viewport->set_scroll_to_focus(false);
  list_.follow(scroller_.get_vadjustment());
  window_.signalPlaced().connect([this] { afterPlacing(); });
  window_.signalMoved().connect([this] { followPointerOnceLaidOut(); });
  scroller_.set_vexpand(true);
  accessibleLabel(scroller_, "Sessions");
  accessibleLabel(list_, "Sessions");
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
}

void SessionList::afterDrag() {
  // The dropped rows are the selection, wherever they went.
  revealPending_ = true;
  update();
  followPointerOnceLaidOut();
}

void SessionList::revealOnceLaidOut() {
  Glib::RefPtr<Gdk::FrameClock> clock = list_.get_frame_clock();
  if (!clock) return;
  // The scroll bar's range is right once the list is laid out.
  revealAfterLayout_ = clock->signal_paint().connect([this] {
    revealAfterLayout_.disconnect();
    if (const std::optional<Uuid>& selected = *store_->selectedId) reveal(*selected);
  });
  list_.queue_draw();
}

void SessionList::reveal(const Uuid& id) {
  revealPending_ = false;
  if (const std::optional<std::size_t> at = shownAt(id)) window_.scrollToShow(*at);
}

SessionList::~SessionList() = default;

// ---- Updates ------------------------------------------------------------------

void SessionList::watchStore() {
  connectChanged(
      storeConnections_, [this] { scheduleUpdate(); }, store_->sessions, store_->repos, store_->activeRepoRoot,
      store_->groupMode, store_->groupOrder, store_->sectionOrder, store_->manualOrder, store_->collapsedGroups,
      store_->selectedId, store_->mergeRequestInfo, store_->artifactTitles);
  // A selection the store makes on its own (a new session, a notification,
  // Restore & Resume) is shown; one the user makes in the list is in view.
  storeConnections_.emplace_back(store_->selectedId.changed.connect([this] {
    if (!picking_.picking()) revealPending_ = true;
  }));
  // A session the store brings before the user (a restore, a notification)
  // is shown even when it was selected already, in the archived section
  // when it is archived.
  storeConnections_.emplace_back(store_->selectionToShow.connect([this] {
    const std::optional<Uuid>& selected = *store_->selectedId;
    const SessionRecord* record = selected ? store_->record(*selected) : nullptr;
    if (record == nullptr) return;
    if (record->isArchived()) model_.showArchived = true;
    revealPending_ = true;
    scheduleUpdate();
  }));
}

void SessionList::watchLinksSetting() {
  const std::shared_ptr<Defaults>& defaults = store_->context().defaults;
  if (!defaults) return;
  const Setting<bool>& links = Settings::keys().showMergeRequestInList;
  linksInList_ = defaults->get(links);
  linksSetting_ = defaults->changed.connect([this, defaults = defaults.get(), &links](const std::string& key) {
    if (key != links.key()) return;
    linksInList_ = defaults->get(links);
    scheduleUpdate();
  });
}

SessionRows::Context SessionList::rowContext() const {
  return SessionRows::Context{*store_->repos, *store_->activeRepoRoot, *store_->selectedId,
                              store_->context().clock->now(), linksInList_};
}

void SessionList::scheduleUpdate() {
  if (idleUpdate_.connected() || afterFrame_.connected()) return;
  // At most one update a frame: changes that keep coming before the frame
  // that shows the last one (a burst of the host's exits, handed over in
  // turns) wait for that frame and are shown together. An update that
  // changed nothing on screen draws no frame: a change past a frame's span
  // after it (a tab switched to) waits for none.
  const Glib::RefPtr<Gdk::FrameClock> clock = get_frame_clock();
  if (clock && clock->get_frame_counter() == updatedInFrame_ &&
      g_get_monotonic_time() - updatedAt_ < frameSpan(clock)) {
    afterFrame_ = clock->signal_paint().connect([this] {
      afterFrame_.disconnect();
      scheduleUpdate();
    });
    clock->request_phase(Gdk::FrameClock::Phase::PAINT);
    return;
  }
  // Ahead of GTK's layout and paint, so the frame after a store change
  // already shows it.
  idleUpdate_ = MainLoopSources::idle(
      "SessionList: update",
      [this] {
        update();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void SessionList::updateNow() {
  idleUpdate_.disconnect();
  afterFrame_.disconnect();
  update();
}

void SessionList::update() {
  if (model_.dragging()) {
    // Rows stay as they are until the drag ends; only its own changes show.
    updatePending_ = true;
    showDragState();
    return;
  }
  ++updates_;
  updatePending_ = false;
  if (const Glib::RefPtr<Gdk::FrameClock> clock = get_frame_clock()) updatedInFrame_ = clock->get_frame_counter();
  updatedAt_ = g_get_monotonic_time();
  // A change of the selection, a merge request's facts or an artifact's
  // title leaves the plan as it is: only the made rows show it.
  if (const PlanSources sources = planSources(); planFrom_ != sources) {
    replan(sources);
    window_.update();
  } else {
    window_.refill();
  }
  if (revealPending_) revealOnceLaidOut();
  headerContent_.show(model_.contextRepo());
  if (store_->visibleRows() != visibleRows_) store_->setVisibleRows(visibleRows_);
}

SectionHeaderRow& SessionList::makeHeader(const std::string& id, SectionHeaderRow::Style style) {
  auto* made = Gtk::make_managed<SectionHeaderRow>(style);
  if (style == SectionHeaderRow::Style::group) {
    const std::string name = id.substr(ListOrder::customGroupKeyPrefix.size());
    made->onTitleClick = [this, name] { store_->toggleCollapsed(name); };
    drag_.attach(*made);
  } else if (style == SectionHeaderRow::Style::archived) {
    made->onTitleClick = [this] {
      model_.showArchived = !model_.showArchived;
      scheduleUpdate();
    };
  } else if (style == SectionHeaderRow::Style::newGroup) {
    made->setTitle("New Group", true);
  }
  if (style == SectionHeaderRow::Style::plain || style == SectionHeaderRow::Style::group) {
    made->onSortClick = [this, id] {
      const std::vector<SessionSection>& sections = model_.groups();
      auto found = std::find_if(sections.begin(), sections.end(), [&id](const auto& s) { return s.id == id; });
      // A copy: the change made to the store makes the sections again.
      if (found != sections.end()) model_.toggleHandSort(SessionSection(*found));
    };
  }
  return *made;
}

ListRow& SessionList::makeNewGroupRow() {
  auto* row = Gtk::make_managed<ListRow>(ListRow::Kind::newGroup);
  row->add_css_class("new-group-row");
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("folder-new-symbolic");
  box->append(*icon);
  box->append(*Gtk::make_managed<Gtk::Label>("Drop here for a new group"));
  box->add_css_class("dim-label");
  row->set_child(*box);
  return *row;
}

SessionRowWidget& SessionList::makeRow(const SessionRecord& record) {
  auto* made = Gtk::make_managed<SessionRowWidget>(record.id);
  const Uuid id = record.id;
  made->makeLinks = [this, id]() -> SessionLinks* {
    return Gtk::make_managed<SessionLinks>(
        [this, id](const std::string& link) { store_->removeMergeRequest(id, link); },
        [this, id] { store_->restoreRemovedMergeRequests(id); }, [this](const std::string& uri) { openUri_(uri); });
  };
  made->onAction = [this, id] {
    const SessionRecord* current = store_->record(id);
    if (!current) return;
    const std::set<Uuid> acting = model_.hoverActingSet(*current);
    if (current->isArchived()) {
      store_->restoreAndResume(acting);
    } else {
      store_->requestDisconnect(acting, true);
    }
  };
  drag_.attach(*made);
  return *made;
}

Gtk::Widget* SessionList::keysAt() {
  auto* root = dynamic_cast<Gtk::Window*>(get_root());
  return root != nullptr ? root->get_focus() : nullptr;
}

bool SessionList::stepHeaders(int by, std::optional<Uuid>& landed) {
  auto* focused = dynamic_cast<ListRow*>(keysAt());
  if (focused == nullptr) return false;
  std::optional<std::size_t> from;
  for (std::size_t at = 0; at < plan_.size() && !from; ++at) {
    if (window_.widgetAt(at) == focused) from = at;
  }
  if (!from) return false;
  const bool fromHeader = focused->kind() == ListRow::Kind::header;
  for (auto at = static_cast<std::ptrdiff_t>(*from) + by; at >= 0 && at < static_cast<std::ptrdiff_t>(plan_.size());
       at += by) {
    const PlanRow& row = plan_[static_cast<std::size_t>(at)];
    if (!row.shown) continue;
    if (row.kind == ListRow::Kind::session) {
      // From a session the model's own step goes there.
      if (fromHeader) landed = row.id;
      return fromHeader;
    }
    const bool folds = row.style == SectionHeaderRow::Style::group || row.style == SectionHeaderRow::Style::archived;
    if (row.kind != ListRow::Kind::header || !folds) continue;
    window_.scrollToShow(static_cast<std::size_t>(at));
    WindowedRow* header = window_.widgetAt(static_cast<std::size_t>(at));
    return header != nullptr && header->grab_focus();
  }
  // At either end the keys stay on the header.
  return fromHeader;
}

void SessionList::afterPlacing() {
  // Rows just made show whether they are picked, whatever made them (an
  // update, a scroll, a group a drag opened).
  syncSelection();
  if (focusPending_) focusWhenMade(*focusPending_);
}

void SessionList::syncSelection() {
  const std::set<Uuid> wanted = model_.selectedRows();
  for (const auto& [key, made] : window_.made()) {
    auto* row = dynamic_cast<SessionRowWidget*>(made);
    if (row) showPicked(*row, wanted.contains(row->id()) && row->shown);
  }
}

void SessionList::showPicked(SessionRowWidget& row, bool picked) {
  if (row.picked() == picked) return;
  if (picked) {
    row.set_state_flags(Gtk::StateFlags::SELECTED, false);
  } else {
    row.unset_state_flags(Gtk::StateFlags::SELECTED);
  }
  gtk_accessible_update_state(GTK_ACCESSIBLE(row.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, picked ? TRUE : FALSE, -1);
}

void SessionList::updateTimes() {
  if (model_.dragging()) return;
  const SessionRows::Context context = rowContext();
  for (const auto& [key, made] : window_.made()) {
    auto* row = dynamic_cast<SessionRowWidget*>(made);
    if (const SessionRecord* record = row ? recordOf(row->id()) : nullptr) {
      row->apply(SessionRows::content(*record, context));
    }
  }
}

void SessionList::focusWhenMade(const Uuid& id) {
  focusPending_.reset();
  // Keys taken elsewhere meanwhile (a click on the terminal) stay there.
  Gtk::Widget* focus = keysAt();
  if (focus == nullptr || (focus != &scroller_ && !focus->is_ancestor(scroller_))) return;
  SessionRowWidget* row = rowOf(id);
  if (row == nullptr || !row->inWindow) {
    focusPending_ = id;
    return;
  }
  // GTK's list box scrolls to the row that takes the keys by where that row
  // was last laid out; one just made has not been yet, and the list would
  // jump to its top. Where the list is, is the list's to say.
  Glib::RefPtr<Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const double value = adjustment->get_value();
  if (!row->grab_focus()) focusPending_ = id;
  adjustment->set_value(value);
}

void SessionList::openMenuFor(const Uuid& id) {
  menuAfterLayout_.disconnect();
  auto opened = [this, id] {
    SessionRowWidget* row = rowOf(id);
    if (row == nullptr || !row->inWindow || !row->get_mapped() || !rowMenu_.openFor(*row)) return false;
    // Closed, the menu leaves the keys to the list's scrolled window: they
    // go back to the row it was opened on, once GTK has moved them.
    rowMenu_.openMenu()->signal_closed().connect([this, id] {
      menuClosed_ = MainLoopSources::idle("SessionList: keys back from the row menu", [this, id] {
        focusWhenMade(id);
        return false;
      });
    });
    return true;
  };
  if (opened()) return;
  Glib::RefPtr<Gdk::FrameClock> clock = list_.get_frame_clock();
  if (!clock) return;
  // The row comes with the scroll to it: made on the next frame, then laid
  // out. A few frames are enough; the menu never opens late on a later key.
  menuAfterLayout_ = clock->signal_paint().connect([this, opened, frames = 0]() mutable {
    if (opened() || ++frames >= menuFrames) menuAfterLayout_.disconnect();
  });
  list_.queue_draw();
}

bool SessionList::focusPane() {
  if (const std::optional<Uuid>& selected = *store_->selectedId) {
    SessionRowWidget* row = rowOf(*selected);
    if (row != nullptr && row->get_mapped() && row->grab_focus()) return true;
  }
  // Else a row on screen; the list box's own way in would choose it too.
  for (Gtk::Widget* row = list_.get_first_child(); row != nullptr; row = row->get_next_sibling()) {
    if (row->get_mapped() && row->get_focusable() && row->grab_focus()) return true;
  }
  return false;
}

SessionRowWidget* SessionList::rowOf(const Uuid& id) { return dynamic_cast<SessionRowWidget*>(window_.widgetOf(id)); }

SectionHeaderRow* SessionList::headerOf(const std::string& sectionId) {
  auto found = headerKeys_.find(sectionId);
  return found == headerKeys_.end() ? nullptr : dynamic_cast<SectionHeaderRow*>(window_.widgetOf(found->second));
}
