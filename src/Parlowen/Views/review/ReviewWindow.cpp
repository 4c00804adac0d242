/*
 * Shows one session's changes in a window of its own, or a notice once the session is gone; the
 * store's sessions signal runs refresh to switch between the two and retitle the window.
 * ReviewWindows keeps at most one window per session id, presenting an existing one rather than
 * opening another, and drops a closed window on a later idle turn.
 */
#include "Views/review/ReviewWindow.h"

#include "Model/DisplayText.h"
#include "base/MainLoopSources.h"

#include <glibmm/main.h>

ReviewWindow::ReviewWindow(std::shared_ptr<SessionStore> store, std::optional<Uuid> id, std::function<void()> showMain)
    : store_(std::move(store)), id_(id), showMain_(std::move(showMain)) {
  add_css_class("scaled");
  set_default_size(defaultWidth, defaultHeight);
  set_size_request(minimumWidth, minimumHeight);
  size_.emplace(*this, store_->context().defaults, Settings::keys().changesWindow);
  // The app's menu bar shows once the app adopts the window; F10 opens it.
  set_show_menubar(true);
  menuBarKeys_.emplace(*this);
  notice_.set_text(std::string(goneNotice));
  notice_.add_css_class("dim-label");
  notice_.set_hexpand(true);
  notice_.set_vexpand(true);
  sessionsChanged_ = store_->sessions.changed.connect([this] { refresh(); });
  refresh();
}

void ReviewWindow::refresh() {
  const SessionRecord* record = id_ ? store_->record(*id_) : nullptr;
  if (record == nullptr) {
    // The notice replaces the view only once; later refreshes without a record leave it as it is.
    if (get_child() != &notice_) {
      changes_ = nullptr;
      set_child(notice_);
    }
    set_title("Parlowen");
    return;
  }
  set_title("Changes: " + DisplayText::shown(record->title()));
  // The view is created once per window; later refreshes with the record present only update the
  // title.
  if (changes_ == nullptr) {
    changes_ = Gtk::make_managed<ReviewView>(store_, *id_, [this] { sent(); });
    // Nothing in a new window has the focus: the file keys work at once.
    changes_->takeFileKeysWindowWide();
    set_child(*changes_);
  }
}

void ReviewWindow::sent() {
  // Brings the session forward in the store first, then the main window.
  if (id_) store_->showSession(*id_);
  if (showMain_) showMain_();
}

ReviewWindows::ReviewWindows(std::shared_ptr<SessionStore> store, std::function<void()> showMain,
                             std::function<void(Gtk::Window&)> opened)
    : store_(std::move(store)), showMain_(std::move(showMain)), opened_(std::move(opened)) {}

ReviewWindows::~ReviewWindows() = default;

ReviewWindow& ReviewWindows::open(const Uuid& id) {
  if (ReviewWindow* window = find(id)) {
    window->present();
    return *window;
  }
  auto window = std::make_unique<ReviewWindow>(store_, id, showMain_);
  ReviewWindow& shown = *window;
  shown.set_hide_on_close(true);
  // A closed window is dropped on the next turn, outside its own signal.
  shown.signal_hide().connect([this, id] {
    drops_.emplace_back(MainLoopSources::idle("ReviewWindow: drop", [this, id] {
      auto found = windows_.find(id);
      // Checked again at drop time: the window may have been shown again before the idle ran.
      if (found != windows_.end() && !found->second->get_visible()) windows_.erase(found);
      return false;
    }));
  });
  windows_.emplace(id, std::move(window));
  if (opened_) opened_(shown);
  shown.present();
  return shown;
}

ReviewWindow* ReviewWindows::find(const Uuid& id) {
  auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}
