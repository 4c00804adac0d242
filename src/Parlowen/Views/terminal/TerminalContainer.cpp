/*
 * Shows at most one borrowed terminal view and moves the keyboard focus along with it. adopt
 * clears out the container, pulls the view from its old parent and queues focusShown and onShown
 * for an idle turn. setHidden clears the window's focus when it sat in the view, and queues focus
 * again when shown. focusShown is where the view gets focus, gated by mayTakeFocus.
 */
#include "Views/terminal/TerminalContainer.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>
#include <gtkmm/binlayout.h>
#include <gtkmm/window.h>

TerminalContainer::TerminalContainer() : Glib::ObjectBase("TerminalContainer"), Gtk::Widget() {
  set_layout_manager(Gtk::BinLayout::create());
  set_hexpand(true);
  set_vexpand(true);
}

TerminalContainer::~TerminalContainer() { release(); }

TerminalView* TerminalContainer::view() const {
  return dynamic_cast<TerminalView*>(const_cast<TerminalContainer*>(this)->get_first_child());
}

void TerminalContainer::adopt(TerminalView& view) {
  // Adopting the shown view again would otherwise unparent it and reparent it for nothing.
  if (get_first_child() == &view) return;
  // Read before release: once the old view is unparented, the focus is no longer inside this
  // container.
  const bool hadKeys = holdsKeys();
  release();
  view.detach();
  view.set_parent(*this);
  // The keys move with the terminal shown at once: GTK drops every key whose
  // target, the focus widget, is off screen, as the view let go is, so until
  // the next turn a key typed went nowhere.
  if (hadKeys) focusShown();
  shownLater_ = MainLoopSources::idle("TerminalContainer: shown", [this] {
    focusShown();
    if (onShown) onShown();
    return false;
  });
}

void TerminalContainer::setHidden(bool hidden) {
  // Already in the requested state: returning here keeps showing from queuing another focus.
  if (hidden == !get_visible()) return;
  if (hidden) {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    auto* shown = view();
    set_visible(false);
    if (window != nullptr && shown != nullptr) {
      Gtk::Widget* focus = window->get_focus();
      // Only focus inside the view is cleared; focus elsewhere in the window stays where it is.
      if (focus != nullptr && (focus == shown || focus->is_ancestor(*shown))) window->unset_focus();
    }
    return;
  }
  set_visible(true);
  focusLater();
}

void TerminalContainer::release() {
  while (Gtk::Widget* child = get_first_child()) child->unparent();
}

void TerminalContainer::focusLater() {
  focusLater_ = MainLoopSources::idle("TerminalContainer: focus", [this] {
    focusShown();
    return false;
  });
}

bool TerminalContainer::holdsKeys() const {
  auto* window = dynamic_cast<const Gtk::Window*>(get_root());
  const Gtk::Widget* focus = window != nullptr ? window->get_focus() : nullptr;
  return focus != nullptr && (focus == this || focus->is_ancestor(*const_cast<TerminalContainer*>(this)));
}

void TerminalContainer::focusShown() {
  if (mayTakeFocus && !mayTakeFocus()) return;
  if (auto* shown = view(); shown != nullptr && get_visible()) shown->focus();
}
