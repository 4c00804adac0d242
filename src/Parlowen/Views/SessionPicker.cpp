/*
 * Shows each session in the store as a row of title and state in a single-selection list, and
 * keeps the list's selection and the store's selected id in step both ways. refresh rebuilds the
 * rows only when titles, states or ids differ from the cached shown_ and ids_, then calls
 * mirrorSelection. A row's index is its position in ids_.
 */
#include "Views/SessionPicker.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

SessionPicker::SessionPicker(std::shared_ptr<SessionStore> store) : store_(std::move(store)) {
  add_css_class("session-picker");
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
  list_.add_css_class("navigation-sidebar");
  set_child(list_);
  list_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
    // mirroring_ is set while this class changes the list itself, so rows removed or selected in
    // code are not written back to the store; a null row is a deselection and is not passed on.
    if (mirroring_ || row == nullptr) return;
    const auto index = static_cast<std::size_t>(row->get_index());
    if (index < ids_.size()) store_->select(ids_[index]);
  });
  sessionsChanged_ = store_->sessions.changed.connect([this] { refresh(); });
  selectionChanged_ = store_->selectedId.changed.connect([this] { mirrorSelection(); });
  refresh();
}

void SessionPicker::refresh() {
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<Uuid> ids;
  for (const SessionRecord& record : *store_->sessions) {
    ids.push_back(record.id);
    shown.emplace_back(record.title(), std::string(name(record.state)));
  }
  // Nothing is rebuilt when the sessions signal fires for a change that touches no title, state or
  // id.
  if (shown == shown_ && ids == ids_) return;
  mirroring_ = true;
  while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
  for (const auto& [title, state] : shown) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    row->set_margin(6);
    auto* name = Gtk::make_managed<Gtk::Label>();
    name->set_text(title);
    name->set_xalign(0);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    auto* status = Gtk::make_managed<Gtk::Label>();
    status->set_text(state);
    status->set_xalign(0);
    status->add_css_class("dim-label");
    row->append(*name);
    row->append(*status);
    list_.append(*row);
  }
  mirroring_ = false;
  shown_ = std::move(shown);
  ids_ = std::move(ids);
  mirrorSelection();
}

void SessionPicker::mirrorSelection() {
  mirroring_ = true;
  // Unselects first; with no selected id, or one missing from ids_, the list is left with no
  // selection.
  list_.unselect_all();
  if (*store_->selectedId) {
    for (std::size_t index = 0; index < ids_.size(); ++index) {
      if (ids_[index] == **store_->selectedId) list_.select_row(*list_.get_row_at_index(static_cast<int>(index)));
    }
  }
  mirroring_ = false;
}
