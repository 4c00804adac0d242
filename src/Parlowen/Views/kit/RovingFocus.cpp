#include "Views/kit/RovingFocus.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/root.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <algorithm>

namespace {

const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                       Gdk::ModifierType::SUPER_MASK;

/// Scrolls the nearest scrolled window holding `item` sideways just enough
/// to show it whole. GTK's viewport scrolls to a focus that comes into it,
/// not to one that moves within it.
void showWhole(Gtk::Widget& item) {
  Gtk::Widget* parent = item.get_parent();
  while (parent != nullptr && dynamic_cast<Gtk::ScrolledWindow*>(parent) == nullptr) parent = parent->get_parent();
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(parent);
  Gtk::Widget* content = scroller != nullptr ? scroller->get_child() : nullptr;
  // Measured in the viewport's child, whose coordinates do not move as it scrolls.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(content)) content = viewport->get_child();
  graphene_rect_t bounds;
  if (content == nullptr || !gtk_widget_compute_bounds(item.gobj(), content->gobj(), &bounds)) return;
  const Glib::RefPtr<Gtk::Adjustment> sideways = scroller->get_hadjustment();
  const double start = bounds.origin.x, end = bounds.origin.x + bounds.size.width;
  const double shown = sideways->get_value(), page = sideways->get_page_size();
  if (start < shown) {
    sideways->set_value(start);
  } else if (end > shown + page) {
    sideways->set_value(std::min(end, sideways->get_upper()) - page);
  }
}

}  // namespace

RovingFocus::RovingFocus(Gtk::Widget& row, Parts parts) : row_(row), parts_(std::move(parts)) {
  keys_ = Gtk::EventControllerKey::create();
  keys_->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType state) { return onKey(key, state); },
                                      false);
  row_.add_controller(keys_);
  // Once the keys leave the row, Tab brings them back to the current item.
  focusWatch_ = Gtk::EventControllerFocus::create();
  focusWatch_->signal_enter().connect([this] { refresh(); });
  focusWatch_->signal_leave().connect([this] { refresh(); });
  row_.add_controller(focusWatch_);
}

Gtk::Widget* RovingFocus::focused() const {
  Gtk::Root* root = row_.get_root();
  Gtk::Widget* focus = root != nullptr ? root->get_focus() : nullptr;
  if (focus == nullptr) return nullptr;
  for (Gtk::Widget* item : parts_.items()) {
    if (focus == item || focus->is_ancestor(*item)) return item;
  }
  return nullptr;
}

void RovingFocus::refresh() {
  const std::vector<Gtk::Widget*> items = parts_.items();
  Gtk::Widget* stop = focused();
  if (stop == nullptr && parts_.current) stop = parts_.current();
  if (stop == nullptr && !items.empty()) stop = items.front();
  for (Gtk::Widget* item : items) item->set_focusable(item == stop);
}

void RovingFocus::focus(Gtk::Widget& item) {
  item.set_focusable(true);
  item.grab_focus();
  showWhole(item);
  refresh();
}

Gtk::Widget* RovingFocus::step(int by, bool toEnd) const {
  const std::vector<Gtk::Widget*> items = parts_.items();
  if (items.empty()) return nullptr;
  if (toEnd) return by < 0 ? items.front() : items.back();
  const auto at = std::find(items.begin(), items.end(), focused());
  if (at == items.end()) return nullptr;
  const auto index = static_cast<std::ptrdiff_t>(at - items.begin()) + by;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(items.size())) return nullptr;
  return items[static_cast<std::size_t>(index)];
}

bool RovingFocus::onKey(guint key, Gdk::ModifierType state) {
  Gtk::Widget* from = focused();
  if (from == nullptr) return false;
  const auto held = state & modifiers;
  const bool plain = held == Gdk::ModifierType{};
  if (parts_.menu && (key == GDK_KEY_Menu || (key == GDK_KEY_F10 && held == Gdk::ModifierType::SHIFT_MASK))) {
    parts_.menu(*from);
    return true;
  }
  if (!plain) return false;
  // The arrows follow the way the row reads: right to left, Left is the next.
  const int forward = row_.get_direction() == Gtk::TextDirection::RTL ? -1 : 1;
  Gtk::Widget* to = nullptr;
  switch (key) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      to = step(-forward, false);
      break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      to = step(forward, false);
      break;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      to = step(-1, true);
      break;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      to = step(1, true);
      break;
    default:
      return false;
  }
  // At either end the keys stay where they are, as in GTK's notebooks.
  if (to != nullptr && to != from) focus(*to);
  return true;
}
