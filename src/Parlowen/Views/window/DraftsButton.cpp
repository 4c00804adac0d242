#include "Views/window/DraftsButton.h"

#include "Model/Shortcuts.h"

DraftsButton::DraftsButton(std::shared_ptr<SessionStore> store) : store_(std::move(store)) {
  add_css_class("drafts-button");
  // The popover is a child too: its panel's stretching must not widen the button.
  set_hexpand(false);
  set_vexpand(false);
  popover_.set_parent(*this);
  popover_.set_position(Gtk::PositionType::BOTTOM);
  popover_.signal_closed().connect([this] { closed(); });
  sessionsChanged_ = store_->sessions.changed.connect([this] { refresh(); });
}

DraftsButton::~DraftsButton() {
  // The window is going (closed, or the app quits): keep what was written.
  if (panel_ != nullptr) panel_->finish();
  popover_.unset_child();
  popover_.unparent();
}

void DraftsButton::setSession(const Uuid& id) {
  if (id_ == id) return;
  close();
  id_ = id;
  count_.reset();
  refresh();
}

void DraftsButton::refresh() {
  std::size_t count = 0;
  if (id_) {
    if (const SessionRecord* record = store_->record(*id_); record != nullptr && record->drafts) {
      count = record->drafts->size();
    }
  }
  if (count_ == count) return;
  count_ = count;
  if (button_ != nullptr) remove(*button_);
  IconButtonLook look;
  look.symbol = "document-edit-symbolic";
  look.label = "Drafts";
  look.help = std::string(help) + " (" + Shortcuts::label(Command::drafts) + ")";
  if (count > 0) look.text = std::to_string(count);
  button_ = Gtk::make_managed<IconButton>(look, [this] { toggle(); });
  prepend(*button_);
}

void DraftsButton::toggle() {
  if (panel_ != nullptr) {
    close();
    return;
  }
  if (!id_) return;
  panel_ = Gtk::make_managed<DraftsPanel>(store_, *id_, [this] { close(); });
  popover_.set_child(*panel_);
  // The editor has the focus before the popover shows: a popover shown with
  // none inside gives it to its first control, a draft's selectable text,
  // which then shows selected.
  panel_->editor().grab_focus();
  popover_.popup();
}

void DraftsButton::close() {
  if (panel_ == nullptr) return;
  popover_.popdown();
  closed();  // a popover that was never mapped reports no closing
}

void DraftsButton::closed() {
  if (panel_ == nullptr) return;
  DraftsPanel* panel = panel_;
  panel_ = nullptr;
  panel->finish();
  // The panel stays the popover's child until the next opening replaces
  // it: its own Insert button may be what closed it.
}
