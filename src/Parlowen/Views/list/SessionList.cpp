#include "Views/list/SessionList.h"

#include "List/StartButtons.h"
#include "Store/ObservedConnections.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/Appearances.h"
#include "Views/kit/DisplayStyle.h"
#include "Views/kit/MenuLabels.h"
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
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/native.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr unsigned timeTickSeconds = 30;
constexpr const char* linksSettingKey = "showMergeRequestInList";
// A section header or a session row without links is never shorter: the
// guess for a row before any of its kind was measured.
constexpr int smallestRowHeight = 24;
// The list's height when neither it nor its window has one yet.
constexpr int fallbackListHeight = 1080;

// The marks' palette colours in the current appearance, which the app's
// style sheet cannot name.
std::string styleSheet() {
  using DisplayStyle::colour;
  return ".return-mark { color: " + colour(PaletteColors::status(Palette::returnTo)) +
         "; }\n"
         ".mute-mark { color: " +
         colour(PaletteColors::status(Palette::quiet)) +
         "; font-family: monospace; font-weight: 600;"
         " font-size: 11px; letter-spacing: -1px; }\n"
         // On the highlight the marks take the row's text colour, as its
         // title, icon and links do.
         "row.session-row:selected .return-mark, row.session-row:selected .mute-mark { color: inherit; }\n";
}

Gtk::Widget& buttonContent(const StartButton& button, bool symbol) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  if (symbol) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(button.icon);
    content->append(*icon);
  }
  content->append(*Gtk::make_managed<Gtk::Label>(button.title));
  return *content;
}

int naturalHeight(Gtk::Widget& widget) {
  int minimum = 0, natural = 0, ignored = 0;
  widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
  return std::max(natural, 1);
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

  list_.add_css_class("session-list");
  // The model keeps the selection; GTK's would hold only the rows made.
  list_.set_selection_mode(Gtk::SelectionMode::NONE);
  list_.set_activate_on_single_click(false);
  // A click leaves the focus where it is (the terminal, most often).
  list_.set_focusable(false);
  list_.set_sort_func([](Gtk::ListBoxRow* a, Gtk::ListBoxRow* b) {
    return static_cast<ListRow*>(a)->position - static_cast<ListRow*>(b)->position;
  });
  list_.set_filter_func([](Gtk::ListBoxRow* row) {
    auto* listRow = static_cast<ListRow*>(row);
    return listRow->shown && listRow->inWindow;
  });
  scroller_.set_child(list_);
  // Focus coming into a row or a menu would scroll the list to it: only the
  // user, or a change that shows the selection, moves the list.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child())) viewport->set_scroll_to_focus(false);
  list_.follow(scroller_.get_vadjustment());
  scrolled_ = scroller_.get_vadjustment()->signal_value_changed().connect([this] { followScroll(); });
  resized_ = scroller_.get_vadjustment()->signal_changed().connect([this] { followScroll(); });
  scroller_.set_vexpand(true);
  accessibleLabel(scroller_, "Sessions");
  accessibleLabel(list_, "Sessions");
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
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
  auto at = sessionAt_.find(id);
  if (at == sessionAt_.end() || !plan_[at->second].shown) return;
  Glib::RefPtr<Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const double top = tops_[at->second];
  const double bottom = tops_[at->second + 1];
  const double value = adjustment->get_value();
  const double page = adjustment->get_page_size();
  if (page <= 0) return;
  // Just enough: the nearer edge of the view meets the row.
  if (top < value) {
    adjustment->set_value(top);
  } else if (bottom > value + page) {
    adjustment->set_value(bottom - page);
  }
}

SessionList::~SessionList() {
  if (scrollTick_) list_.remove_tick_callback(scrollTick_);
}

// ---- Header -----------------------------------------------------------------

void SessionList::refreshHeader() {
  const std::optional<Repo> context = model_.contextRepo();
  header_.setTitle(StartButtons::headerTitle(context));
  std::vector<StartButton> buttons = StartButtons::buttons(*store_->repos, context);
  if (buttons == shownButtons_) return;
  shownButtons_ = buttons;
  MenuActions actions("start", "s");
  if (buttons.empty()) {
    header_.setButtons(nullptr, nullptr);
  } else {
    Gtk::Widget* full = startButtons(buttons, true, actions);
    Gtk::Widget* plain = startButtons(buttons, false, actions);
    header_.setButtons(full, plain);
  }
  header_.insert_action_group(actions.prefix(), actions.group());
}

Gtk::Widget* SessionList::startButtons(const std::vector<StartButton>& buttons, bool symbols, MenuActions& actions) {
  auto addAction = [&actions](std::function<void()> work) {
    const bool enabled = bool(work);
    return actions.add(std::move(work), enabled);
  };
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  for (const StartButton& button : buttons) {
    auto menu = Gio::Menu::create();
    auto startIn = Gio::Menu::create();
    for (const Repo& repo : button.menu.startIn) {
      startIn->append(MenuLabels::verbatim(repo.name),
                      addAction([store = store_, root = repo.root, terminal = button.terminal] {
                        store->newSession(root, std::nullopt, terminal);
                      }));
    }
    menu->append_section("Start in", startIn);
    // Both start menus open the same prompt; it opens once the menu has
    // gone, so the closing menu cannot take it down with it.
    auto openPrompt = [this](const Repo& repo) -> std::function<void()> {
      return [this, repo] {
        MainLoopSources::idleOnce("SessionList: worktree prompt",
                                  sigc::track_obj([this, repo] { worktreePrompt_.open(repo); }, *this));
      };
    };
    auto worktree = Gio::Menu::create();
    if (button.menu.worktreeFor) {
      worktree->append("In a New Worktree\u2026", addAction(openPrompt(*button.menu.worktreeFor)));
    } else {
      auto choices = Gio::Menu::create();
      for (const Repo& repo : button.menu.worktreeChoices) {
        choices->append(MenuLabels::verbatim(repo.name), addAction(openPrompt(repo)));
      }
      worktree->append_submenu("In a New Worktree", choices);
    }
    menu->append_section(worktree);

    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    box->add_css_class("linked");
    auto* arrow = Gtk::make_managed<Gtk::MenuButton>();
    // The popover is made when the menu first opens: making one for each
    // start menu was a good part of the work before the first frame.
    arrow->set_create_popup_func([arrow, menu] {
      if (!arrow->get_popover()) arrow->set_menu_model(menu);
    });
    arrow->set_focus_on_click(false);
    if (button.primaryAction) {
      auto* start = Gtk::make_managed<Gtk::Button>();
      start->set_child(buttonContent(button, symbols));
      start->set_focus_on_click(false);
      start->set_tooltip_text(button.tooltip);
      start->signal_clicked().connect(
          [store = store_, terminal = button.terminal] { store->newSessionHere(terminal); });
      // Buttons with a box of their own are named by hand.
      accessibleLabel(*start, button.title);
      accessibleLabel(*arrow, button.title + " start options");
      box->append(*start);
    } else {
      arrow->set_child(buttonContent(button, symbols));
      arrow->set_always_show_arrow(true);
      arrow->set_tooltip_text(button.tooltip);
      accessibleLabel(*arrow, button.title);
    }
    box->append(*arrow);
    row->append(*box);
  }
  return row;
}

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
}

void SessionList::watchLinksSetting() {
  const std::shared_ptr<Defaults>& defaults = store_->context().defaults;
  if (!defaults) return;
  linksInList_ = defaults->boolean(linksSettingKey).value_or(true);
  linksSetting_ = defaults->changed.connect([this, defaults = defaults.get()](const std::string& key) {
    if (key != linksSettingKey) return;
    linksInList_ = defaults->boolean(linksSettingKey).value_or(true);
    scheduleUpdate();
  });
}

SessionRows::Context SessionList::rowContext() const {
  return SessionRows::Context{*store_->repos, *store_->activeRepoRoot, *store_->selectedId,
                              store_->context().clock->now(), linksInList_};
}

void SessionList::scheduleUpdate() {
  if (idleUpdate_.connected()) return;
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
  std::vector<Uuid> shownIds;
  plan_ = plannedRows(shownIds);
  indexPlan();
  showWindow(true);
  syncSelection();
  if (revealPending_) revealOnceLaidOut();
  refreshHeader();
  if (store_->visibleOrder() != shownIds) store_->setVisibleOrder(shownIds);
}

SessionList::PlanRow SessionList::headerRow(const std::string& id, SectionHeaderRow::Style style, bool shown) {
  PlanRow row;
  row.kind = ListRow::Kind::header;
  row.key = id;
  row.sectionId = id;
  row.style = style;
  row.shown = shown;
  return row;
}

SessionList::PlanRow SessionList::sessionRow(const Uuid& id, bool shown, const std::string& sectionId) {
  PlanRow row;
  row.id = id;
  row.shown = shown;
  row.sectionId = sectionId;
  return row;
}

std::vector<SessionList::PlanRow> SessionList::plannedRows(std::vector<Uuid>& shownIds) const {
  const std::vector<SessionSection> sections = model_.groups();
  std::vector<PlanRow> plan;
  plan.reserve(store_->sessions->size() + sections.size() + 3);
  for (const SessionSection& section : sections) planSection(section, plan, shownIds);
  planFoot(plan);
  return plan;
}

void SessionList::planSection(const SessionSection& section, std::vector<PlanRow>& plan,
                              std::vector<Uuid>& shownIds) const {
  PlanRow head =
      headerRow(section.id, section.custom ? SectionHeaderRow::Style::group : SectionHeaderRow::Style::plain, true);
  const bool collapsed = model_.collapsed(section);
  head.title = section.custom ? SessionRows::groupTitle(*section.custom, section.sessions, collapsed) : section.title;
  head.expanded = !collapsed;
  head.byHand = store_->manualOrder->contains(section.id);
  head.sortable = section.sessions.size() > 1;
  plan.push_back(std::move(head));
  const bool rowsShown = model_.rowsShown(section);
  for (const SessionRecord& record : section.sessions) {
    plan.push_back(sessionRow(record.id, rowsShown, section.id));
    if (!collapsed) shownIds.push_back(record.id);
  }
}

void SessionList::planFoot(std::vector<PlanRow>& plan) const {
  const std::string newGroup(newGroupId);
  PlanRow newGroupHead = headerRow(newGroup, SectionHeaderRow::Style::newGroup, model_.newGroupShown());
  newGroupHead.title = "New Group";
  plan.push_back(std::move(newGroupHead));
  PlanRow drop = headerRow(newGroup, SectionHeaderRow::Style::newGroup, model_.newGroupShown());
  drop.kind = ListRow::Kind::newGroup;
  plan.push_back(std::move(drop));
  const SharedRecords archived = model_.archivedSessions();
  PlanRow archive = headerRow(std::string(archivedId), SectionHeaderRow::Style::archived, !archived.empty());
  archive.title = SessionRows::archivedTitle(archived.size());
  archive.expanded = model_.showArchived;
  plan.push_back(std::move(archive));
  for (const SessionRecord& record : archived) plan.push_back(sessionRow(record.id, model_.showArchived, ""));
}

void SessionList::indexPlan() {
  sessionAt_.clear();
  sessionAt_.reserve(plan_.size());
  sectionAt_.clear();
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    const PlanRow& row = plan_[index];
    if (row.kind == ListRow::Kind::session) {
      sessionAt_.emplace(row.id, index);
    } else if (row.kind == ListRow::Kind::header) {
      sectionAt_.emplace(row.key, index);
    }
  }
}

void SessionList::fillRow(SessionRowWidget& widget, const SessionRecord& record, const SessionRows::Context& context) {
  widget.apply(SessionRows::content(record, context));
  widget.showLinks(record, *store_->mergeRequestInfo, *store_->artifactTitles);
}

void SessionList::fillHeader(SectionHeaderRow& header, const PlanRow& row) {
  if (row.style == SectionHeaderRow::Style::newGroup) return;
  header.setTitle(row.title, row.expanded);
  if (row.style == SectionHeaderRow::Style::plain || row.style == SectionHeaderRow::Style::group) {
    header.setSort(row.byHand, row.sortable);
  }
}

// ---- The window of made rows ------------------------------------------------------

int SessionList::heightOf(const PlanRow& row) const {
  if (!row.shown) return 0;
  auto guess = [](int measured) { return measured > 0 ? measured : smallestRowHeight; };
  switch (row.kind) {
    case ListRow::Kind::session: {
      if (auto found = sessionHeights_.find(row.id); found != sessionHeights_.end()) return found->second;
      return guess(sessionGuess_);
    }
    case ListRow::Kind::header: {
      if (auto found = headerHeights_.find(row.key); found != headerHeights_.end()) return found->second;
      return guess(headerGuess_);
    }
    case ListRow::Kind::newGroup:
      return newGroupRow_ ? naturalHeight(*newGroupRow_) : smallestRowHeight;
    case ListRow::Kind::spacer:
      break;
  }
  return 0;
}

void SessionList::measurePlan() {
  tops_.resize(plan_.size() + 1);
  int top = 0;
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    tops_[index] = top;
    top += heightOf(plan_[index]);
  }
  tops_[plan_.size()] = top;
}

bool SessionList::noteHeights() {
  bool changed = false;
  auto note = [&changed](int& slot, int height) {
    changed |= slot != height;
    slot = height;
  };
  for (const auto& [id, widget] : rows_) {
    if (!widget->inWindow || !widget->shown) continue;
    const int height = naturalHeight(*widget);
    note(sessionHeights_[id], height);
    // The guess for rows not made yet: the latest without links.
    if (!widget->links() || !widget->links()->get_visible()) sessionGuess_ = height;
  }
  for (const auto& [id, widget] : headers_) {
    if (!widget->inWindow || !widget->shown) continue;
    const int height = naturalHeight(*widget);
    note(headerHeights_[id], height);
    if (widget->style() == SectionHeaderRow::Style::plain) headerGuess_ = height;
  }
  if (headerGuess_ == 0) {
    for (const auto& [id, widget] : headers_) {
      if (widget->style() != SectionHeaderRow::Style::newGroup) headerGuess_ = naturalHeight(*widget);
    }
  }
  return changed;
}

std::pair<std::size_t, std::size_t> SessionList::windowRange() const {
  // The view, and a screenful above and below it: a scroll of less than a
  // screen finds its rows made.
  Glib::RefPtr<const Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const int screen = screenHeight();
  const int top = static_cast<int>(adjustment->get_value()) - screen;
  const int bottom = static_cast<int>(adjustment->get_value()) + 2 * screen;
  // Row i spans [tops_[i], tops_[i + 1]); the first whose bottom is below
  // `top`, the first whose top is at or below `bottom`.
  auto firstBelow = std::upper_bound(tops_.begin() + 1, tops_.end(), top);
  const auto first = static_cast<std::size_t>(firstBelow - (tops_.begin() + 1));
  auto pastBottom = std::lower_bound(tops_.begin(), tops_.end() - 1, bottom);
  auto last = static_cast<std::size_t>(pastBottom - tops_.begin());
  // Rows of no height right after the window (a hidden section's) hold no
  // place; they are left out.
  return {std::min(first, plan_.size()), std::max(std::min(last, plan_.size()), std::min(first, plan_.size()))};
}

ListRow* SessionList::widgetAt(std::size_t index) {
  const PlanRow& row = plan_[index];
  switch (row.kind) {
    case ListRow::Kind::session:
      return rowOf(row.id);
    case ListRow::Kind::header:
      return headerOf(row.key);
    case ListRow::Kind::newGroup:
      return newGroupRow_;
    case ListRow::Kind::spacer:
      break;
  }
  return nullptr;
}

const SessionRecord* SessionList::recordOf(const Uuid& id) {
  const std::vector<SessionRecord>& records = *store_->sessions;
  if (!recordIndexValid_ || recordIndexGeneration_ != store_->sessions.generation()) {
    recordIndex_.clear();
    recordIndex_.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) recordIndex_.emplace(records[index].id, index);
    recordIndexGeneration_ = store_->sessions.generation();
    recordIndexValid_ = true;
  }
  auto found = recordIndex_.find(id);
  return found == recordIndex_.end() ? nullptr : &records[found->second];
}

ListRow* SessionList::make(std::size_t index, const SessionRows::Context& context) {
  const PlanRow& row = plan_[index];
  if (row.kind == ListRow::Kind::session) {
    const SessionRecord* record = recordOf(row.id);
    if (!record) return nullptr;
    SessionRowWidget& widget = this->row(*record);
    fillRow(widget, *record, context);
    return &widget;
  }
  if (row.kind == ListRow::Kind::newGroup) {
    header(row.key, SectionHeaderRow::Style::newGroup);
    return newGroupRow_;
  }
  SectionHeaderRow& made = header(row.key, row.style);
  fillHeader(made, row);
  return &made;
}

ListRow& SessionList::makeSpacer() {
  auto* spacer = Gtk::make_managed<ListRow>(ListRow::Kind::spacer);
  spacer->add_css_class("list-spacer");
  spacer->set_can_target(false);
  list_.append(*spacer);
  return *spacer;
}

void SessionList::showWindow(bool refill) {
  if (!spacerAbove_) spacerAbove_ = &makeSpacer();
  if (!spacerBelow_) spacerBelow_ = &makeSpacer();
  const bool dragging = model_.dragging();
  const SessionRows::Context context = rowContext();
  measurePlan();
  window_ = windowRange();
  auto [first, last] = window_;
  // Rows made out of the window stay only while a drag holds the list, and
  // New Group's: the selection is the model's, and needs no widgets.
  bool moved = false, shownChanged = false;
  auto place = [&](ListRow& widget, std::size_t index) {
    const PlanRow& row = plan_[index];
    const int position = static_cast<int>(2 * index + 1);
    const bool inWindow = index >= first && index < last;
    moved |= widget.position != position;
    shownChanged |= widget.shown != row.shown || widget.inWindow != inWindow;
    placeRow(widget, position, row.shown, row.sectionId);
    widget.inWindow = inWindow;
  };
  // The rows made already: placed, refilled, or let go.
  std::vector<ListRow*> gone;
  for (const auto& [id, widget] : rows_) {
    auto at = sessionAt_.find(id);
    const SessionRecord* record = at != sessionAt_.end() ? recordOf(id) : nullptr;
    const bool inWindow = at != sessionAt_.end() && at->second >= first && at->second < last;
    const bool kept = inWindow || dragging;
    if (!kept || (!record && !dragging)) {
      gone.push_back(widget);
      continue;
    }
    if (at == sessionAt_.end()) continue;  // gone from the store during a drag: left where it is
    if (refill && record) fillRow(*widget, *record, context);
    place(*widget, at->second);
  }
  for (const auto& [id, widget] : headers_) {
    if (widget->style() == SectionHeaderRow::Style::newGroup) continue;
    auto at = sectionAt_.find(id);
    const bool inWindow = at != sectionAt_.end() && at->second >= first && at->second < last;
    if (!inWindow && !dragging) {
      gone.push_back(widget);
      continue;
    }
    if (at == sectionAt_.end()) continue;
    if (widget->style() != plan_[at->second].style) {
      gone.push_back(widget);
      continue;
    }
    if (refill) fillHeader(*widget, plan_[at->second]);
    place(*widget, at->second);
  }
  for (ListRow* widget : gone) removeRow(*widget);
  // The window's rows not made yet, and the selected ones.
  for (std::size_t index = first; index < last; ++index) {
    if (!plan_[index].shown || widgetAt(index)) continue;
    if (ListRow* made = make(index, context)) {
      place(*made, index);
      if (!made->get_parent()) list_.append(*made);
    }
  }
  // New Group's two rows are always there, in their place.
  if (auto at = sectionAt_.find(std::string(newGroupId)); at != sectionAt_.end()) {
    for (std::size_t index : {at->second, at->second + 1}) {
      ListRow* widget = widgetAt(index);
      if (!widget) widget = make(index, context);
      if (widget) place(*widget, index);
    }
  }
  // What the made rows measure now stands for them in the plan.
  if (noteHeights()) measurePlan();
  placeRow(*spacerAbove_, static_cast<int>(2 * first), true, "");
  placeRow(*spacerBelow_, static_cast<int>(2 * last), true, "");
  spacerAbove_->set_size_request(-1, tops_[first]);
  spacerBelow_->set_size_request(-1, tops_[plan_.size()] - tops_[last]);
  if (moved) list_.invalidate_sort();
  if (shownChanged) list_.invalidate_filter();
  if (moved || shownChanged) followPointerOnceLaidOut();
}

void SessionList::followScroll() {
  // The scrolled window moves its adjustment while it lays itself out, when
  // the list may not change; the rows follow in the next frame's update,
  // before its layout. The rows a screenful beyond the view are there
  // meanwhile.
  if (scrollTick_) return;
  scrollTick_ = list_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    scrollTick_ = 0;
    if (windowRange() == window_) return false;
    showWindow(false);
    syncSelection();
    return false;
  });
}

int SessionList::madeRows() const {
  int made = 0;
  for (const Gtk::Widget* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
    auto* row = dynamic_cast<const ListRow*>(child);
    if (row && row->kind() != ListRow::Kind::spacer) ++made;
  }
  return made;
}

std::vector<AimRow> SessionList::aimRows(std::vector<ListRow*>* widgets) {
  // Rows above the window lie in the spacer above as the plan guessed
  // them; rows below it follow the spacer below's top the same way.
  auto boundsOf = [this](Gtk::Widget& widget) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(list_.gobj()), &bounds))
      return std::optional<graphene_rect_t>();
    return std::optional<graphene_rect_t>(bounds);
  };
  const auto [first, last] = window_;
  const std::optional<graphene_rect_t> above = spacerAbove_ ? boundsOf(*spacerAbove_) : std::nullopt;
  const std::optional<graphene_rect_t> below = spacerBelow_ ? boundsOf(*spacerBelow_) : std::nullopt;
  const double aboveTop = above ? above->origin.y : 0;
  const double belowTop = below ? below->origin.y : tops_.empty() ? 0 : tops_[std::min(last, plan_.size())];
  std::vector<AimRow> rows;
  std::vector<ListRow*> made;
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    const PlanRow& row = plan_[index];
    if (!row.shown) continue;
    ListRow* widget = widgetAt(index);
    AimRow aim;
    const std::optional<graphene_rect_t> bounds =
        widget && widget->inWindow && widget->get_child_visible() ? boundsOf(*widget) : std::nullopt;
    if (bounds) {
      aim.top = bounds->origin.y;
      aim.bottom = bounds->origin.y + bounds->size.height;
    } else if (index < first) {
      aim.top = aboveTop + tops_[index];
      aim.bottom = aboveTop + tops_[index + 1];
    } else {
      aim.top = belowTop + tops_[index] - tops_[std::min(last, plan_.size())];
      aim.bottom = aim.top + (tops_[index + 1] - tops_[index]);
      widget = nullptr;
    }
    if (index < first) widget = nullptr;
    aim.kind = row.kind == ListRow::Kind::header    ? AimRow::Kind::header
               : row.kind == ListRow::Kind::session ? AimRow::Kind::session
                                                    : AimRow::Kind::newGroup;
    aim.section = row.sectionId == newGroupId                            ? AimRow::Section::newGroup
                  : row.sectionId == archivedId || row.sectionId.empty() ? AimRow::Section::archived
                                                                         : AimRow::Section::sessions;
    if (row.kind == ListRow::Kind::session) aim.id = row.id;
    rows.push_back(aim);
    made.push_back(widget);
  }
  if (widgets) *widgets = std::move(made);
  return rows;
}

void SessionList::followPointerOnceLaidOut() {
  Glib::RefPtr<Gdk::FrameClock> clock = list_.get_frame_clock();
  if (!clock || afterLayout_.connected()) return;
  afterLayout_ = clock->signal_paint().connect([this] {
    afterLayout_.disconnect();
    followPointer();
  });
  list_.queue_draw();
}

void SessionList::followPointer() {
  Gtk::Native* native = list_.get_native();
  Glib::RefPtr<Gdk::Surface> surface = native ? native->get_surface() : Glib::RefPtr<Gdk::Surface>();
  Glib::RefPtr<Gdk::Seat> seat = get_display()->get_default_seat();
  Glib::RefPtr<Gdk::Device> pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
  double x = 0, y = 0;
  Gdk::ModifierType buttons{};
  const bool inside = surface && pointer && surface->get_device_position(pointer, x, y, buttons);
  double surfaceX = 0, surfaceY = 0;
  if (native) gtk_native_get_surface_transform(native->gobj(), &surfaceX, &surfaceY);
  const graphene_point_t atSurface =
      GRAPHENE_POINT_INIT(static_cast<float>(x - surfaceX), static_cast<float>(y - surfaceY));
  for (Gtk::Widget* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
    auto* row = dynamic_cast<ListRow*>(child);
    if (!row) continue;
    graphene_point_t inRow;
    const bool over =
        inside && row->get_mapped() &&
        gtk_widget_compute_point(GTK_WIDGET(native->gobj()), GTK_WIDGET(row->gobj()), &atSurface, &inRow) &&
        row->contains(inRow.x, inRow.y);
    row->setPointerOver(over);
  }
}

int SessionList::screenHeight() const {
  // At the first update nothing is laid out yet; the window's size, or a
  // screen's, stands in for the list's.
  int height = scroller_.get_height();
  if (height <= 0) {
    if (auto* window = dynamic_cast<const Gtk::Window*>(get_root())) {
      int width = 0;
      window->get_default_size(width, height);
    }
  }
  return height > 0 ? height : fallbackListHeight;
}

void SessionList::showDragState() {
  // Collapsed groups open and New Group appears; nothing else changes.
  std::map<std::string, bool> rowsShown;
  for (const SessionSection& section : model_.groups()) rowsShown[section.id] = model_.rowsShown(section);
  bool changed = false;
  for (PlanRow& row : plan_) {
    bool shown = row.shown;
    if (row.kind == ListRow::Kind::session) {
      if (auto found = rowsShown.find(row.sectionId); found != rowsShown.end()) shown = found->second;
    } else if (row.style == SectionHeaderRow::Style::newGroup) {
      shown = model_.newGroupShown();
    }
    changed |= shown != row.shown;
    row.shown = shown;
  }
  if (changed) showWindow(false);
}

SectionHeaderRow& SessionList::header(const std::string& id, SectionHeaderRow::Style style) {
  auto found = headers_.find(id);
  if (found != headers_.end() && found->second->style() == style) return *found->second;
  if (found != headers_.end()) {
    list_.remove(*found->second);
    headers_.erase(found);
  }
  auto* made = Gtk::make_managed<SectionHeaderRow>(style);
  headers_[id] = made;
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
    auto* row = Gtk::make_managed<ListRow>(ListRow::Kind::newGroup);
    row->add_css_class("new-group-row");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("folder-new-symbolic");
    box->append(*icon);
    box->append(*Gtk::make_managed<Gtk::Label>("Drop here for a new group"));
    box->add_css_class("dim-label");
    row->set_child(*box);
    newGroupRow_ = row;
    list_.append(*row);
  }
  if (style == SectionHeaderRow::Style::plain || style == SectionHeaderRow::Style::group) {
    made->onSortClick = [this, id] {
      for (const SessionSection& section : model_.groups()) {
        if (section.id == id) model_.toggleHandSort(section);
      }
    };
  }
  list_.append(*made);
  return *made;
}

SessionRowWidget& SessionList::row(const SessionRecord& record) {
  if (auto found = rows_.find(record.id); found != rows_.end()) return *found->second;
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
  rows_[record.id] = made;
  return *made;
}

void SessionList::placeRow(ListRow& row, int position, bool shown, const std::string& sectionId) {
  row.position = position;
  row.shown = shown;
  row.sectionId = sectionId;
}

void SessionList::removeRow(ListRow& row) {
  if (row.kind() == ListRow::Kind::session) {
    rows_.erase(static_cast<SessionRowWidget&>(row).id());
  } else if (row.kind() == ListRow::Kind::header) {
    std::erase_if(headers_, [&row](const auto& entry) { return entry.second == &row; });
  }
  list_.remove(row);
}

void SessionList::syncSelection() {
  const std::set<Uuid> wanted = model_.selectedRows();
  for (const auto& [id, widget] : rows_) showPicked(*widget, wanted.contains(id) && widget->shown);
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
  for (const auto& [id, widget] : rows_) {
    if (const SessionRecord* record = recordOf(id)) widget->apply(SessionRows::content(*record, context));
  }
}

SessionRowWidget* SessionList::rowOf(const Uuid& id) {
  auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : found->second;
}

SectionHeaderRow* SessionList::headerOf(const std::string& sectionId) {
  auto found = headers_.find(sectionId);
  return found == headers_.end() ? nullptr : found->second;
}
