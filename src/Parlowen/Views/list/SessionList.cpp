#include "Views/list/SessionList.h"

#include "List/StartButtons.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/Appearances.h"
#include "Views/kit/DisplayStyle.h"
#include "Views/kit/MenuLabels.h"
#include "Views/kit/PaletteColors.h"

#include <gdkmm/device.h>
#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/seat.h>
#include <gdkmm/surface.h>
#include <giomm/appinfo.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/native.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr unsigned timeTickSeconds = 30;
constexpr const char* linksSettingKey = "showMergeRequestInList";
// A section header or a session row without links is never shorter; a
// hidden row counts as one.
constexpr int smallestRowHeight = 24;
// The list's height when neither it nor its window has one yet.
constexpr int fallbackListHeight = 1080;
// How long a later turn makes waiting rows for, at least a screenful: the
// window answers in between.
constexpr std::chrono::milliseconds sliceTime{50};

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
  list_.set_selection_mode(Gtk::SelectionMode::MULTIPLE);
  // A plain click would otherwise add to the selection instead of replacing it.
  list_.set_activate_on_single_click(false);
  list_.set_focusable(false);
  list_.set_sort_func([](Gtk::ListBoxRow* a, Gtk::ListBoxRow* b) {
    return static_cast<ListRow*>(a)->position - static_cast<ListRow*>(b)->position;
  });
  list_.set_filter_func([](Gtk::ListBoxRow* row) { return static_cast<ListRow*>(row)->shown; });
  list_.signal_selected_rows_changed().connect(sigc::mem_fun(*this, &SessionList::onUserSelection));
  scroller_.set_child(list_);
  list_.follow(scroller_.get_vadjustment());
  scroller_.set_vexpand(true);
  accessibleLabel(scroller_, "Sessions");
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  append(header_);
  append(scroller_);

  watchStore();
  watchLinksSetting();
  minuteTick_ = Glib::signal_timeout().connect_seconds(
      [this] {
        updateTimes();
        timeTick_.emit();
        return true;
      },
      timeTickSeconds);
  update();
}

SessionList::~SessionList() = default;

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
        Glib::signal_idle().connect_once(sigc::track_obj([this, repo] { worktreePrompt_.open(repo); }, *this));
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
  auto schedule = [this] { scheduleUpdate(); };
  storeConnections_.emplace_back(store_->sessions.changed.connect(schedule));
  storeConnections_.emplace_back(store_->repos.changed.connect(schedule));
  storeConnections_.emplace_back(store_->activeRepoRoot.changed.connect(schedule));
  storeConnections_.emplace_back(store_->groupMode.changed.connect(schedule));
  storeConnections_.emplace_back(store_->groupOrder.changed.connect(schedule));
  storeConnections_.emplace_back(store_->sectionOrder.changed.connect(schedule));
  storeConnections_.emplace_back(store_->manualOrder.changed.connect(schedule));
  storeConnections_.emplace_back(store_->collapsedGroups.changed.connect(schedule));
  storeConnections_.emplace_back(store_->selectedId.changed.connect(schedule));
  storeConnections_.emplace_back(store_->mergeRequestInfo.changed.connect(schedule));
  storeConnections_.emplace_back(store_->artifactTitles.changed.connect(schedule));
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
  idleUpdate_ = Glib::signal_idle().connect(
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
  // Removing or hiding rows may change GTK's selection; only clicks count.
  syncing_ = true;
  const std::vector<SessionSection> sections = model_.groups();
  const std::vector<SessionRecord> archived = model_.archivedSessions();
  const SessionRows::Context context = rowContext();
  const std::set<Uuid> selected = model_.selectedRows();
  std::set<Uuid> listed;
  std::set<std::string> liveSections;
  std::vector<Uuid> shownIds;
  int position = 0;
  bool moved = false, shownChanged = false;
  auto place = [&](ListRow& row, bool shown, const std::string& sectionId) {
    moved |= row.position != position;
    shownChanged |= row.shown != shown;
    placeRow(row, position++, shown, sectionId);
  };
  // New rows are made a screenful per turn, those in view first; a waiting
  // row keeps its position, so the rows after it need not move when it comes.
  int budget = screenHeight();
  std::vector<WaitingRow> shownWaiting, hiddenWaiting;
  auto sessionRow = [&](const SessionRecord& record, bool shown, const std::string& sectionId) {
    listed.insert(record.id);
    SessionRowWidget* widget = rowOf(record.id);
    if (!widget && (selected.contains(record.id) || (shown && budget > 0))) widget = &row(record);
    if (!widget) {
      (shown ? shownWaiting : hiddenWaiting).push_back({record.id, 0, position++, shown, sectionId});
      return;
    }
    fillRow(*widget, record, context);
    place(*widget, shown, sectionId);
    // A new row joins the list filled, in its place.
    if (!widget->get_parent()) {
      list_.append(*widget);
      if (shown) budget -= naturalHeight(*widget);
    }
  };
  for (const SessionSection& section : sections) {
    SectionHeaderRow& head =
        header(section.id, section.custom ? SectionHeaderRow::Style::group : SectionHeaderRow::Style::plain);
    const bool collapsed = model_.collapsed(section);
    head.setTitle(
        section.custom ? SessionRows::groupTitle(*section.custom, section.sessions, collapsed) : section.title,
        !collapsed);
    head.setSort(store_->manualOrder->contains(section.id), section.sessions.size() > 1);
    liveSections.insert(section.id);
    place(head, true, section.id);
    const bool rowsShown = model_.rowsShown(section);
    for (const SessionRecord& record : section.sessions) {
      sessionRow(record, rowsShown, section.id);
      if (!collapsed) shownIds.push_back(record.id);
    }
  }
  SectionHeaderRow& newGroup = header(std::string(newGroupId), SectionHeaderRow::Style::newGroup);
  place(newGroup, model_.newGroupShown(), std::string(newGroupId));
  place(*newGroupRow_, model_.newGroupShown(), std::string(newGroupId));
  liveSections.insert(std::string(newGroupId));
  SectionHeaderRow& archive = header(std::string(archivedId), SectionHeaderRow::Style::archived);
  archive.setTitle(SessionRows::archivedTitle(archived.size()), model_.showArchived);
  place(archive, !archived.empty(), std::string(archivedId));
  liveSections.insert(std::string(archivedId));
  for (const SessionRecord& record : archived) sessionRow(record, model_.showArchived, "");
  // Sessions of other projects keep their rows, hidden, at the end.
  std::set<Uuid> existing;
  for (const SessionRecord& record : *store_->sessions) {
    existing.insert(record.id);
    if (listed.contains(record.id)) continue;
    if (auto found = rows_.find(record.id); found != rows_.end()) place(*found->second, false, "");
  }
  // Hidden rows (collapsed groups, the archive) are made once every row in
  // view is.
  shownWaiting.insert(shownWaiting.end(), hiddenWaiting.begin(), hiddenWaiting.end());
  planWaitingRows(std::move(shownWaiting));
  makeWaitingRows(budget, context);
  removeGone(existing, liveSections);
  if (moved) list_.invalidate_sort();
  if (shownChanged) list_.invalidate_filter();
  if (moved || shownChanged) followPointerOnceLaidOut();
  syncing_ = false;
  syncSelection();
  refreshHeader();
  if (store_->visibleOrder != shownIds) store_->visibleOrder = shownIds;
  if (waitingFrom_ < waiting_.size()) scheduleMoreRows();
}

void SessionList::fillRow(SessionRowWidget& widget, const SessionRecord& record, const SessionRows::Context& context) {
  widget.apply(SessionRows::content(record, context));
  widget.showLinks(record, *store_->mergeRequestInfo, *store_->artifactTitles);
}

void SessionList::planWaitingRows(std::vector<WaitingRow> rows) {
  waiting_ = std::move(rows);
  waitingFrom_ = 0;
  waitingGeneration_ = store_->sessions.generation();
  if (waiting_.empty()) return;
  std::unordered_map<Uuid, std::size_t> indexOf;
  indexOf.reserve(store_->sessions->size());
  for (std::size_t index = 0; index < store_->sessions->size(); ++index) {
    indexOf.emplace((*store_->sessions)[index].id, index);
  }
  for (WaitingRow& waiting : waiting_) waiting.record = indexOf.at(waiting.id);
}

void SessionList::makeWaitingRows(int budget, const SessionRows::Context& context) {
  while (waitingFrom_ < waiting_.size() && budget > 0) {
    const WaitingRow& waiting = waiting_[waitingFrom_++];
    const SessionRecord& record = (*store_->sessions)[waiting.record];
    if (rowOf(record.id)) continue;
    SessionRowWidget& widget = row(record);
    fillRow(widget, record, context);
    placeRow(widget, waiting.position, waiting.shown, waiting.sectionId);
    list_.append(widget);
    budget -= waiting.shown ? naturalHeight(widget) : smallestRowHeight;
  }
  if (waitingFrom_ >= waiting_.size()) planWaitingRows({});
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

void SessionList::scheduleMoreRows() {
  if (moreRows_.connected()) return;
  // Below GTK's layout and paint, so each slice of rows waits for the frame
  // before it.
  moreRows_ = Glib::signal_idle().connect(
      [this] {
        // Let go first: a slice schedules the next while rows wait.
        moreRows_.disconnect();
        moreRows();
        return false;
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

void SessionList::moreRows() {
  // An update already due plans and makes the rows itself.
  if (idleUpdate_.connected()) return;
  // A slice costs its own rows: the plan of the last update holds while the
  // store's records are the ones it was made from and no drag has begun.
  if (model_.dragging() || store_->sessions.generation() != waitingGeneration_) {
    update();
    return;
  }
  // Each slice is followed by a frame, which lays out every row made so
  // far: a long list comes in slices of a time, not of a screenful, so that
  // its frames stay few.
  const auto until = std::chrono::steady_clock::now() + sliceTime;
  const SessionRows::Context context = rowContext();
  do {
    makeWaitingRows(screenHeight(), context);
  } while (waitingFrom_ < waiting_.size() && std::chrono::steady_clock::now() < until);
  if (waitingFrom_ < waiting_.size()) scheduleMoreRows();
}

void SessionList::makeAllRows() {
  while (moreRows_.connected() && !model_.dragging()) {
    moreRows_.disconnect();
    moreRows();
  }
}

void SessionList::showDragState() {
  // Collapsed groups open and New Group appears; nothing else changes.
  bool changed = false;
  for (const SessionSection& section : model_.groups()) {
    for (const SessionRecord& record : section.sessions) {
      auto found = rows_.find(record.id);
      if (found == rows_.end()) continue;
      const bool shown = model_.rowsShown(section);
      changed |= found->second->shown != shown;
      found->second->shown = shown;
    }
  }
  for (ListRow* row : {static_cast<ListRow*>(headers_[std::string(newGroupId)]), newGroupRow_}) {
    changed |= row->shown != model_.newGroupShown();
    row->shown = model_.newGroupShown();
  }
  if (changed) list_.invalidate_filter();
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

void SessionList::removeGone(const std::set<Uuid>& sessions, const std::set<std::string>& sections) {
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (sessions.contains(it->first)) {
      ++it;
      continue;
    }
    list_.remove(*it->second);
    it = rows_.erase(it);
  }
  for (auto it = headers_.begin(); it != headers_.end();) {
    if (sections.contains(it->first)) {
      ++it;
      continue;
    }
    list_.remove(*it->second);
    it = headers_.erase(it);
  }
}

void SessionList::syncSelection() {
  const std::set<Uuid> wanted = model_.selectedRows();
  syncing_ = true;
  for (const auto& [id, widget] : rows_) {
    const bool selected = wanted.contains(id) && widget->shown;
    if (widget->is_selected() == selected) continue;
    if (selected) {
      list_.select_row(*widget);
    } else {
      gtk_list_box_unselect_row(list_.gobj(), widget->gobj());
    }
  }
  syncing_ = false;
}

void SessionList::onUserSelection() {
  if (syncing_) return;
  std::set<Uuid> chosen;
  for (Gtk::ListBoxRow* row : list_.get_selected_rows()) {
    auto* listRow = static_cast<ListRow*>(row);
    if (listRow->kind() == ListRow::Kind::session) chosen.insert(static_cast<SessionRowWidget*>(listRow)->id());
  }
  model_.setSelection(chosen);
  scheduleUpdate();
}

void SessionList::updateTimes() {
  if (model_.dragging()) return;
  const SessionRows::Context context = rowContext();
  for (const SessionRecord& record : *store_->sessions) {
    if (auto found = rows_.find(record.id); found != rows_.end()) {
      found->second->apply(SessionRows::content(record, context));
    }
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
